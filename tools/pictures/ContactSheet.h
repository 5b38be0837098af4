#pragma once

#include <filesystem>
#include <string>

namespace vexlo::pictures {

// Every avatar, frame (over an avatar) and wallpaper as the game draws them, through the same
// picture cache and show operations, at the sizes the screens use, into one PNG. part: "" for
// all, or one of "avatars", "frames", "wallpapers", "badges".
void drawContactSheet(
    std::filesystem::path const& assets, std::filesystem::path const& out, int scale, std::string const& part);

} // namespace vexlo::pictures
