/*
 * Binds the cards and history boards of both sides and draws them from the match state. bind() has
 * to run first; after it, the other methods reach the scene through lookups that check side, card,
 * turn and column and throw LookupError instead of indexing out of range. Drawing reads the state
 * at the moment of the call, so callers change the state first and redraw after. The thinking
 * marker follows the same path: it is set or dropped in the state, and drawBoardLine() then shows
 * the result.
 */
#include "match/MatchBoards.h"

#include "app/App.h"
#include "app/Localizer.h"
#include "app/Screens.h"
#include "match/MatchDisplayHelpers.h"
#include "match/MatchFlow.h"
#include "match/MatchScreen.h"

namespace vexlo {

namespace {

// Board 1 starts left of its resting place at 14 and board 2 right of its place at 336, so the two
// slide in from opposite sides.
constexpr double BOARD1_FROM_X = -396;
constexpr double BOARD2_FROM_X = 746;
constexpr double BOARD_SLIDE_SECONDS = 0.4;

} // namespace

// Sides, turns and cards count from 1 in the scene names and from 0 in the arrays: "tf_hit3" under
// "mc_board2" lands in _boards[1].lines[2].hit.
void MatchBoards::bind(SceneBinder const& game)
{
    for (int side = 1; side <= 2; ++side) {
        SceneBinder const boardScene = game.under("mc_board" + std::to_string(side));
        BoardView& board = _boards[static_cast<std::size_t>(side - 1)];
        board.board = boardScene.root();
        boardScene.bind(board.tf_title, "tf_title");
        for (int turn = 1; turn <= MAX_TURNS; ++turn) {
            LineView& line = board.lines[static_cast<std::size_t>(turn - 1)];
            std::string const number = std::to_string(turn);
            boardScene.bind(line.turn, "tf_turn" + number);
            boardScene.bind(line.hit, "tf_hit" + number);
            boardScene.bind(line.blow, "tf_blow" + number);
        }

        SceneBinder const panel = game.under("mc_player" + std::to_string(side));
        CardsView& cards = _cards[static_cast<std::size_t>(side - 1)];
        for (int card = 1; card <= 4; ++card) {
            std::size_t const index = static_cast<std::size_t>(card - 1);
            std::string const name = "mc_card" + std::to_string(card);
            panel.bind(cards.cards[index], name);
            panel.bind(cards.numbers[index], name + ".tf_number");
            // Side 1 has no covers, so its entries stay unbound and hiddenCard() turns them into
            // null.
            if (side == 2)
                panel.bind(cards.hidden[index], "mc_hiddenCard" + std::to_string(card));
        }
    }
}

MatchBoards::BoardView const& MatchBoards::boardView(int side) const
{
    if (side < 1 || side > 2)
        throw LookupError("mc_game: no board " + std::to_string(side));
    return _boards[static_cast<std::size_t>(side - 1)];
}

// Checks the card as well but returns the view of the whole side; the caller then indexes it with
// card - 1 and needs no check of its own.
MatchBoards::CardsView const& MatchBoards::cardsView(int side, int card) const
{
    if (side < 1 || side > 2 || card < 1 || card > 4)
        throw LookupError("mc_game: no card " + std::to_string(card) + " of side " + std::to_string(side));
    return _cards[static_cast<std::size_t>(side - 1)];
}

// Finds one text cell by side, column name and turn, so (2, "hit", 3) gives the hits of the
// opponent's third line. The turn is checked before the line is read, and an unknown column throws
// after the three known ones fail to match.
TextField& MatchBoards::boardCell(int side, std::string const& column, int turn) const
{
    BoardView const& board = boardView(side);
    if (turn < 1 || turn > MAX_TURNS)
        throw LookupError("mc_game.mc_board" + std::to_string(side) + ": no line " + std::to_string(turn));
    LineView const& line = board.lines[static_cast<std::size_t>(turn - 1)];
    if (column == "turn")
        return *line.turn;
    if (column == "hit")
        return *line.hit;
    if (column == "blow")
        return *line.blow;
    throw LookupError("mc_game.mc_board" + std::to_string(side) + ": no column \"" + column + "\"");
}

Container& MatchBoards::card(int side, int card) const
{
    return *cardsView(side, card).cards[static_cast<std::size_t>(card - 1)];
}

TextField& MatchBoards::cardNumber(int side, int card) const
{
    return *cardsView(side, card).numbers[static_cast<std::size_t>(card - 1)];
}

DisplayObject* MatchBoards::hiddenCard(int side, int card) const
{
    // Asks bound() before dereferencing, because an unbound entry has no object behind it.
    Bound<DisplayObject> const& hidden = cardsView(side, card).hidden[static_cast<std::size_t>(card - 1)];
    return hidden.bound() ? &*hidden : nullptr;
}

void MatchBoards::resetBoards()
{
    Localizer const& lang = _app.localizer;
    for (int side = 1; side <= 2; ++side) {
        BoardView const& view = boardView(side);
        Container& board = *view.board;
        // A slide still running from the last match would go on moving the board, so it is stopped
        // before the board is hidden.
        _boardSlides[side - 1].abort();
        board.setVisible(false);
        view.tf_title->setText(
            side == 1 ? lang.text("あなたの推理", "Your guess") : lang.text("相手の推理", "Opp's guess"));
        for (int turn = 1; turn <= MAX_TURNS; ++turn) {
            for (char const* column : {"turn", "hit", "blow"}) {
                TextField& cell = boardCell(side, column, turn);
                cell.setText("");
                // Removes the highlight that drawBoardLine() gives an all-hit line, which empty
                // text alone would leave behind.
                cell.setBackground(false);
            }
        }
    }
}

void MatchBoards::showMyNumber(int card, bool keepKeypad)
{
    std::string const& secret = _app.matchFlow.state._rightNumbers1;
    // The parameter hides the method of the same name, hence the explicit this.
    Container& cardObject = this->card(1, card);
    std::size_t const index = static_cast<std::size_t>(card - 1);
    // With the secret "507" card 2 shows "0" and card 4, past its end, shows nothing. The check
    // also covers a secret that is still empty.
    cardNumber(1, card).setText(index < secret.size() ? secret.substr(index, 1) : "");
    // The digit moves from the keypad slot to the card; with keepKeypad it stays in both.
    if (!keepKeypad)
        _app.matchScreen.keypad.clearSlot(card);
    bringToFront(cardObject);
    _app.displayUtils.stamp(cardObject);
}

// Reveals the real digit of an opponent card. It overwrites whatever the card showed, including a
// class letter from an item, and takes the cover away.
void MatchBoards::showOppsNumber(int card)
{
    std::string const& secret = _app.matchFlow.state._rightNumbers2;
    Container& cardObject = this->card(2, card);
    std::size_t const index = static_cast<std::size_t>(card - 1);
    cardNumber(2, card).setText(index < secret.size() ? secret.substr(index, 1) : "");
    hiddenCard(2, card)->setVisible(false);
    bringToFront(cardObject);
    _app.displayUtils.stamp(cardObject);
}

void MatchBoards::showBothBoards()
{
    _app.matchScreen.messages.setPlayMessage("");
    for (int side = 1; side <= 2; ++side) {
        Container& board = *boardView(side).board;
        board.setVisible(true);
        double const from = side == 1 ? BOARD1_FROM_X : BOARD2_FROM_X;
        double const to = side == 1 ? BOARD1_X : BOARD2_X;
        // Puts the board at its starting point right away, so it does not show at its old place
        // before the tween first moves it.
        board.setX(from);
        // Two tweens on the same X would pull the board both ways, so the earlier one ends before
        // the new one takes its place.
        _boardSlides[side - 1].abort();
        _boardSlides[side - 1] = _app.tweens.start(
            Tween(BOARD_SLIDE_SECONDS, Ease::QuarticOut).fromTo(&board, TweenProperty::X, from, to));
    }
}

bool MatchBoards::boardShown(int side) const
{
    return boardView(side).board->visible();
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
    // A line not judged yet has no value and stays blank, while a judged line without hits shows
    // "0".
    hits.setText(line.hits ? std::to_string(*line.hits) : "");
    blows.setText(line.blows ? std::to_string(*line.blows) : "");
    // Cleared on each draw and set again below only for an all-hit line, so a line that has since
    // gone stale loses its highlight.
    hits.setBackground(false);
    if (line.hasGuess())
        DisplayUtils::setExistingTextSpacing({&guess}, GUESS_LETTER_SPACING);
    // Stale goes before all hits: a three-digit line with 3 hits turns grey without a highlight
    // once its result no longer counts.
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
    // During the set-up the turn is 0 and has no line to draw in.
    if (state._currentTurn < 1 || state._currentTurn > MAX_TURNS)
        return;
    // State, then line, then blink: the draw takes the marker from the state, and the blink runs
    // on the cell just drawn.
    state.showThinkingOnBoard();
    drawBoardLine(state._currentPlayer, state._currentTurn);
    // The empty keypad panel shows that the opponent is thinking.
    _app.matchScreen.messages.showWaiting(state._currentPlayer == 2);
    _app.displayUtils.startBlink2(boardCell(state._currentPlayer, "turn", state._currentTurn));
}

// Goes through both sides and all their lines rather than the current one, so it also works after
// the turn has moved on.
void MatchBoards::clearThinking()
{
    MatchState& state = _app.matchFlow.state;
    for (int side = 1; side <= 2; ++side) {
        HistoryBoard& board = state.board(side);
        for (int turn = 1; turn <= board.lineCount(); ++turn) {
            if (!board.line(turn).thinking)
                continue;
            board.setThinking(turn, false);
            // The state may hold more lines than the board shows; boardCell() would throw for
            // those, so they lose the marker without a redraw.
            if (turn <= MAX_TURNS)
                drawBoardLine(side, turn);
        }
    }
}

} // namespace vexlo
