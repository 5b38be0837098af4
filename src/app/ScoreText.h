#pragma once
// How every screen writes the player's numbers: counts and ratings, and a record triple
// ("3勝 1敗 0分" / "3W 1L 0D"). One writer, so that the home, the single-play list, the
// result screen and the alerts never show the same value in two ways.

#include "app/PlayerData.h"

#include <string>

namespace vexlo {

// A whole number without decimals, anything else as the shortest text that reads back.
std::string numberText(double value);
// Wins, losses and draws; a missing count (a short triple from an old save) reads 0.
std::string recordText(Triple const& record, bool japanese);

} // namespace vexlo
