/*
 * Stores, checks and empties the lines of a board. Access goes through `line`, which checks the
 * turn before indexing; `markStale` clamps instead, and `clear` works on the whole vector. A line
 * is filled in two steps, guess first and then counts, because writing a guess wipes the counts.
 */
#include "rules/HistoryBoard.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vexlo {

std::string BoardLine::guessCell(RuleMode mode) const
{
    if (hasGuess()) {
        return guess;
    }
    return thinking ? std::string(thinkingIndicator(mode)) : std::string();
}

HistoryBoard::HistoryBoard(int lineCount)
    : _lines(static_cast<std::size_t>(std::max(lineCount, 1)))
{
}

BoardLine const& HistoryBoard::line(int turn) const
{
    if (turn < 1 || turn > lineCount()) {
        throw std::out_of_range("board has no line " + std::to_string(turn));
    }
    return _lines[static_cast<std::size_t>(turn - 1)];
}

BoardLine& HistoryBoard::line(int turn)
{
    return const_cast<BoardLine&>(std::as_const(*this).line(turn));
}

void HistoryBoard::writeGuess(int turn, std::string_view guess)
{
    BoardLine& target = line(turn);
    target.guess = std::string(guess);
    target.hits.reset();
    target.blows.reset();
    target.thinking = false;
    target.stale = false;
}

void HistoryBoard::writeResult(int turn, Score score)
{
    BoardLine& target = line(turn);
    target.hits = score.hits;
    target.blows = score.blows;
}

void HistoryBoard::setThinking(int turn, bool thinking)
{
    line(turn).thinking = thinking;
}

void HistoryBoard::markStale(int throughTurn)
{
    // A turn of 0 or less marks nothing; lines without a guess are marked too.
    int const last = std::min(throughTurn, lineCount());
    for (int turn = 1; turn <= last; ++turn) {
        line(turn).stale = true;
    }
}

void HistoryBoard::clear()
{
    std::fill(_lines.begin(), _lines.end(), BoardLine {});
}

} // namespace vexlo
