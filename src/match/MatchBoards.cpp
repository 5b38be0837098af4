#include "match/MatchBoards.h"

#include "app/App.h"
#include "app/Localizer.h"
#include "app/Screens.h"
#include "match/MatchDisplayHelpers.h"
#include "match/MatchFlow.h"
#include "match/MatchScreen.h"

namespace vexlo {

namespace {

constexpr double BOARD1_FROM_X = -396;
constexpr double BOARD2_FROM_X = 746;
constexpr double BOARD_SLIDE_SECONDS = 0.4;

} // namespace

Container& MatchBoards::game() const
{
    return _app.screens.game();
}

TextField& MatchBoards::boardCell(int side, std::string const& column, int turn) const
{
    return part<TextField>("mc_board" + std::to_string(side) + ".tf_" + column + std::to_string(turn));
}

void MatchBoards::resetBoards()
{
    Localizer const& lang = _app.localizer;
    for (int side = 1; side <= 2; ++side) {
        auto& board = part<Container>("mc_board" + std::to_string(side));
        _boardSlides[side - 1].abort();
        board.setVisible(false);
        board.requireAs<TextField>("tf_title")
            .setText(side == 1 ? lang.text("あなたの推理", "Your guess") : lang.text("相手の推理", "Opp's guess"));
        for (int turn = 1; turn <= MAX_TURNS; ++turn) {
            for (char const* column : {"turn", "hit", "blow"}) {
                TextField& cell = boardCell(side, column, turn);
                cell.setText("");
                cell.setBackground(false);
            }
        }
    }
}

void MatchBoards::showMyNumber(int card, bool keepKeypad)
{
    std::string const& secret = _app.matchFlow.state._rightNumbers1;
    auto& cardObject = part<Container>("mc_player1.mc_card" + std::to_string(card));
    std::size_t const index = static_cast<std::size_t>(card - 1);
    cardObject.requireAs<TextField>("tf_number").setText(index < secret.size() ? secret.substr(index, 1) : "");
    if (!keepKeypad)
        _app.matchScreen.keypad.clearSlot(card);
    bringToFront(cardObject);
    _app.displayUtils.stamp(cardObject);
}

void MatchBoards::showOppsNumber(int card)
{
    std::string const& secret = _app.matchFlow.state._rightNumbers2;
    auto& player2 = part<Container>("mc_player2");
    auto& cardObject = player2.requireAs<Container>("mc_card" + std::to_string(card));
    std::size_t const index = static_cast<std::size_t>(card - 1);
    cardObject.requireAs<TextField>("tf_number").setText(index < secret.size() ? secret.substr(index, 1) : "");
    player2.require("mc_hiddenCard" + std::to_string(card)).setVisible(false);
    bringToFront(cardObject);
    _app.displayUtils.stamp(cardObject);
}

void MatchBoards::showBothBoards()
{
    _app.matchScreen.messages.setPlayMessage("");
    for (int side = 1; side <= 2; ++side) {
        auto& board = part<Container>("mc_board" + std::to_string(side));
        board.setVisible(true);
        double const from = side == 1 ? BOARD1_FROM_X : BOARD2_FROM_X;
        double const to = side == 1 ? BOARD1_X : BOARD2_X;
        board.setX(from);
        _boardSlides[side - 1].abort();
        _boardSlides[side - 1] = _app.tweens.start(
            Tween(BOARD_SLIDE_SECONDS, Ease::QuarticOut).fromTo(&board, TweenProperty::X, from, to));
    }
}

bool MatchBoards::boardShown(int side) const
{
    return part<Container>("mc_board" + std::to_string(side)).visible();
}

void MatchBoards::drawBoardLine(int side, int turn)
{
    MatchState const& state = _app.matchFlow.state;
    BoardLine const& line = state.board(side).line(turn);
    TextField& guess = boardCell(side, "turn", turn);
    TextField& hits = boardCell(side, "hit", turn);
    TextField& blows = boardCell(side, "blow", turn);
    // New text brings back each cell's own colour; the states below are drawn on top of it.
    guess.setText(line.guessCell(state._ruleMode));
    hits.setText(line.hits ? std::to_string(*line.hits) : "");
    blows.setText(line.blows ? std::to_string(*line.blows) : "");
    hits.setBackground(false);
    if (line.hasGuess())
        DisplayUtils::setExistingTextSpacing({&guess}, GUESS_LETTER_SPACING);
    if (line.stale) {
        DisplayUtils::setExistingTextColor({&guess, &hits, &blows}, STALE_COLOR);
    } else if (line.hits && *line.hits == state.numberLength()) {
        DisplayUtils::setExistingTextColor({&hits}, ALL_HIT_COLOR);
        hits.setBackground(true);
        hits.setBackgroundColor(0xFFF1B8);
    }
}

void MatchBoards::drawBoards()
{
    for (int side = 1; side <= 2; ++side) {
        for (int turn = 1; turn <= MAX_TURNS; ++turn)
            drawBoardLine(side, turn);
    }
}

void MatchBoards::showThinkingOnBoard()
{
    MatchState& state = _app.matchFlow.state;
    if (state._currentTurn < 1 || state._currentTurn > MAX_TURNS)
        return;
    state.showThinkingOnBoard();
    drawBoardLine(state._currentPlayer, state._currentTurn);
    // The empty keypad panel shows that the opponent is thinking.
    _app.matchScreen.messages.showWaiting(state._currentPlayer == 2);
    _app.displayUtils.startBlink2(boardCell(state._currentPlayer, "turn", state._currentTurn));
}

void MatchBoards::clearThinking()
{
    MatchState& state = _app.matchFlow.state;
    for (int side = 1; side <= 2; ++side) {
        HistoryBoard& board = state.board(side);
        for (int turn = 1; turn <= board.lineCount(); ++turn) {
            if (!board.line(turn).thinking)
                continue;
            board.setThinking(turn, false);
            if (turn <= MAX_TURNS)
                drawBoardLine(side, turn);
        }
    }
}

} // namespace vexlo
