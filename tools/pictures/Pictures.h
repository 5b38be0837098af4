#pragma once
// The project's drawn pictures, as library symbols: every avatar, frame and wallpaper, the
// crown and the coins, the gacha machine and its captions. `writePictures` writes them as the symbol files the game
// loads.

#include "PictureKit.h"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::pictures {

using Symbols = std::vector<std::pair<std::string, Json>>;

Symbols makeAvatars();
Symbols makeFrames();
Symbols makeWallpapers();
Symbols makeBadges();
Symbols makeGachaPictures();

// The symbol files, by file name, as their exact text.
std::vector<std::pair<std::string, std::string>> pictureFiles();

} // namespace vexlo::pictures
