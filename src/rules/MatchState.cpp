/*
 * Keeps the secrets, boards, item lists and transcript of a match together. The match flow sets
 * the turn and the side to move, and the writing methods take both from there, so a turn of at
 * least 1 must be set before the first guess or the board throws. A guess goes in by `writeGuess`
 * and is then scored by `judgeAndShowHB`; the other order would wipe the counts.
 */
#include "rules/MatchState.h"

#include <stdexcept>

namespace vexlo {

namespace {

int checkedSide(int side)
{
    if (side != 1 && side != 2) {
        throw std::out_of_range("no side " + std::to_string(side));
    }
    return side;
}

} // namespace

MatchState::MatchState(RuleMode mode, int lineCount)
    : _ruleMode(mode)
    , _boards {HistoryBoard(lineCount), HistoryBoard(lineCount)}
{
}

void MatchState::resetForMatch(RuleMode mode)
{
    _ruleMode = mode;
    _rightNumbers1.clear();
    _rightNumbers2.clear();
    _success1 = false;
    _success2 = false;
    _currentTurn = 0;
    _currentPlayer = 1;
    _selectedItems1.clear();
    _usedItems1.clear();
    _selectedItems2.clear();
    _usedItems2.clear();
    for (HistoryBoard& each : _boards) {
        each.clear();
    }
    _transcript = MatchTranscript {};
    _transcript.ruleMode = mode;
}

void MatchState::recordEvent(MatchEvent event)
{
    if (_transcript.events.empty()) {
        _transcript.ruleMode = _ruleMode;
        _transcript.secret1 = _rightNumbers1;
        _transcript.secret2 = _rightNumbers2;
    }
    // Whatever turn the caller filled in is replaced by the current one.
    event.turn = _currentTurn;
    _transcript.events.push_back(std::move(event));
}

HistoryBoard& MatchState::board(int side)
{
    return _boards[static_cast<std::size_t>(checkedSide(side) - 1)];
}

HistoryBoard const& MatchState::board(int side) const
{
    return _boards[static_cast<std::size_t>(checkedSide(side) - 1)];
}

std::string const& MatchState::targetSecret(int side) const
{
    return checkedSide(side) == 1 ? _rightNumbers2 : _rightNumbers1;
}

void MatchState::writeGuess(std::string_view guess)
{
    board(_currentPlayer).writeGuess(_currentTurn, guess);
}

// Each call adds one event to the transcript, so a guess is to be judged once. A success flag set
// here stays set until `resetForMatch`.
Score MatchState::judgeAndShowHB(std::string_view guess, std::string_view secret)
{
    Score const score = scoreGuess(guess, secret, numberLength());
    board(_currentPlayer).writeResult(_currentTurn, score);
    MatchEvent event;
    event.side = _currentPlayer;
    event.number = std::string(guess);
    event.score = score;
    recordEvent(std::move(event));
    if (isAllHit(score)) {
        (_currentPlayer == 1 ? _success1 : _success2) = true;
    }
    return score;
}

void MatchState::showThinkingOnBoard()
{
    board(_currentPlayer).setThinking(_currentTurn, true);
}

void MatchState::markStale(int side)
{
    board(side).markStale(_currentTurn);
}

int MatchState::getWinTurn() const
{
    HistoryBoard const& own = board(1);
    int const lines = std::min(own.lineCount(), MAX_TURNS);
    for (int turn = 1; turn <= lines; ++turn) {
        if (!own.line(turn).hasGuess()) {
            return turn - 1;
        }
    }
    return lines;
}

} // namespace vexlo
