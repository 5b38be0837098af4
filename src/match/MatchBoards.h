#pragma once
// The match screen's cards and history boards: the two sides' secret cards as they are
// revealed, and the boards `mc_board1` / `mc_board2` drawn line by line from the match state.
//
// It draws what MatchState holds and keeps nothing of its own but the boards' slide-in tweens;
// a board line's colours follow from the line's data alone (stale, all hits).

#include "app/GameArea.h"
#include "runtime/Container.h"
#include "runtime/TextField.h"
#include "runtime/TweenEngine.h"

#include <array>
#include <cstdint>
#include <string>

namespace vexlo {

class MatchBoards : public GameArea {
public:
    static constexpr std::uint32_t ALL_HIT_COLOR = 0xFF0000;
    static constexpr std::uint32_t STALE_COLOR = 0x999999;
    static constexpr double GUESS_LETTER_SPACING = 10;
    static constexpr double BOARD1_X = 14;
    static constexpr double BOARD2_X = 336;

    using GameArea::GameArea;

    // Both boards hidden and empty, with their titles, for a new game.
    void resetBoards();
    void showMyNumber(int card, bool keepKeypad = false);
    void showOppsNumber(int card);
    void showBothBoards();
    bool boardShown(int side) const;
    // Redraws one line of a board from the match state.
    void drawBoardLine(int side, int turn);
    void drawBoards();
    // The thinking indicator into the current side's current line, blinking.
    void showThinkingOnBoard();
    // Drops the thinking marker from every line that still has one.
    void clearThinking();
    TextField& boardCell(int side, std::string const& column, int turn) const;

private:
    template <class T> T& part(std::string const& path) const { return game().requireAs<T>(path); }
    Container& game() const;

    std::array<TweenHandle, 2> _boardSlides;
};

} // namespace vexlo
