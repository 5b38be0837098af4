#pragma once
// One history board of a match: a line per turn with the guess, its hits and blows, whether
// the thinking indicator stands there and whether the line is stale.
//
// Board k records side k's guesses at the other side's secret. It is data only; the match
// screen draws it and the computer opponent reads it. A line is stale once the secret it was
// scored against has been reordered or changed: it keeps its guess and counts, but the
// computer no longer learns from it. Writing a new guess into a line makes it fresh again.
//
// Turns are numbered from 1. A turn outside the board is a programming error and throws
// std::out_of_range, so a bad turn number can never touch memory outside the board.

#include "rules/Numbers.h"
#include "rules/RuleMode.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

inline constexpr int MAX_TURNS = 10;

struct BoardLine {
    std::string guess; // "" until played
    std::optional<int> hits;
    std::optional<int> blows;
    bool thinking = false;
    bool stale = false;

    bool hasGuess() const { return !guess.empty(); }
    bool hasResult() const { return hits.has_value() && blows.has_value(); }
    // The guess cell as shown: the guess, the thinking indicator or "".
    std::string guessCell(RuleMode mode) const;
};

class HistoryBoard {
public:
    // Matches use MAX_TURNS lines; analysis tools may ask for more to play past turn 10.
    explicit HistoryBoard(int lineCount = MAX_TURNS);

    int lineCount() const { return static_cast<int>(_lines.size()); }
    BoardLine const& line(int turn) const;
    BoardLine& line(int turn);

    // Puts the guess into the line, ending its thinking indicator and its staleness.
    void writeGuess(int turn, std::string_view guess);
    void writeResult(int turn, Score score);
    void setThinking(int turn, bool thinking);
    // Lines 1 to `throughTurn` (clamped to the board) become stale.
    void markStale(int throughTurn);
    // Every line empty again, as at the set-up of a match.
    void clear();

private:
    std::vector<BoardLine> _lines;
};

} // namespace vexlo
