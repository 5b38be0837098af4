#pragma once
// The match screen's cards and history boards: the two sides' secret cards as they are
// revealed, and the boards `mc_board1` / `mc_board2` drawn line by line from the match state.
//
// It draws what MatchState holds and keeps nothing of its own but the boards' slide-in tweens;
// a board line's colours follow from the line's data alone (stale, all hits).

#include "app/GameArea.h"
#include "rules/HistoryBoard.h"
#include "runtime/Container.h"
#include "runtime/SceneBinder.h"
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

    // Binds the cards and boards of `mc_game` once, right after the screens are built.
    void bind(SceneBinder const& game);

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
    // A cell of a board line: column "turn", "hit" or "blow", side 1 or 2, turn 1 to MAX_TURNS;
    // anything else throws LookupError.
    TextField& boardCell(int side, std::string const& column, int turn) const;

    // A side's card 1 to 4 (`mc_player1.mc_card1`), its number and, for the opponent, the
    // cover over it (null for side 1, which has none).
    Container& card(int side, int card) const;
    TextField& cardNumber(int side, int card) const;
    DisplayObject* hiddenCard(int side, int card) const;

private:
    struct LineView {
        Bound<TextField> turn;
        Bound<TextField> hit;
        Bound<TextField> blow;
    };
    struct BoardView {
        Bound<Container> board;
        Bound<TextField> tf_title;
        std::array<LineView, MAX_TURNS> lines;
    };
    struct CardsView {
        std::array<Bound<Container>, 4> cards;
        std::array<Bound<TextField>, 4> numbers;
        std::array<Bound<DisplayObject>, 4> hidden;
    };

    BoardView const& boardView(int side) const;
    CardsView const& cardsView(int side, int card) const;

    std::array<BoardView, 2> _boards;
    std::array<CardsView, 2> _cards;

    std::array<TweenHandle, 2> _boardSlides;
};

} // namespace vexlo
