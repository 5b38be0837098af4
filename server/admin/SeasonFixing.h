#pragma once
// Fixing a season: the final ranking of a rule mode is every player who placed in the top 200
// of the season board by wins or by rating. The game ranks by position, equal values in a row,
// so a value shared across place 200 would leave some of its holders in and some out by an
// accident of order; here everyone whose value equals the 200th value is in. A board with
// fewer ranked players than places keeps all of them.
//
// As in the game's lists, an entry is ranked by a field only when that field is a number of
// at least 0; an entry without it (a patched avatar id alone) does not take a place.
//
// Not for: reading or writing (runSeasonFix does that), the crowns (the game finds them).

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::admin {

constexpr std::size_t FIXED_PLACES = 200;

struct RankingCut {
    std::size_t ranked = 0; // entries with the field
    std::size_t kept = 0; // of those, the ones in the top places (ties included)
    std::optional<double> lowestKept;
};

struct FixedRanking {
    nlohmann::json entries = nlohmann::json::object(); // uid -> the board's entry, unchanged
    RankingCut byWins;
    RankingCut byRating;
};

// board: the season board's node (uid -> entry), null when there is none.
FixedRanking selectFixedRanking(nlohmann::json const& board, std::size_t places = FIXED_PLACES);

// Where things live for a rule mode ("normalMode", "itemMode", "fourMode") and a season.
std::string seasonBoardPath(std::string_view mode, long long season);
// Normal Mode has no mode prefix here, unlike the live board.
std::string fixedRankingPath(std::string_view mode, long long season);
std::string fixedDatePath(std::string_view mode, long long season);

} // namespace vexlo::admin
