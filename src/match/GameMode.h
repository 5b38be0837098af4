#pragma once
// The three kinds of match: single play against the computer, a random online match (rated,
// and played by the computer in disguise when nobody is found in time) and a friend match by
// watchword. Inside the game the kind is this enum; its text ("single", "random", "friend")
// only goes out with the analytics events.

#include <string_view>

namespace vexlo {

enum class GameMode { Single, Random, Friend };

// "single", "random" or "friend".
std::string_view gameModeName(GameMode mode);

} // namespace vexlo
