#pragma once

#include <filesystem>

namespace vexlo::pictures {

// Every avatar, frame (over an avatar) and wallpaper as the game draws them, through the same
// picture cache and show operations, at the sizes the screens use, into one PNG.
void drawContactSheet(std::filesystem::path const& assets, std::filesystem::path const& out, int scale = 2);

} // namespace vexlo::pictures
