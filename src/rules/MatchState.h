#pragma once
// The rule state of one match: both secrets, both success flags, both history boards, the
// item lists, and the turn and side to move, which the match flow advances.
//
// Not for: deciding the match (the flow's `judgeResult`), sounds, colours or blinking. The
// all-hit consequences that are state (the success flag) happen here; the ones that are
// display (red cell, coin sound, haptics) are for the caller, told by the returned score.
//
// Side 1 is the local player, side 2 the opponent; board k holds side k's guesses. Every
// text that may come from outside (a remote guess, a received secret) is stored and scored
// as it is and never indexed past its end.

#include "rules/HistoryBoard.h"
#include "rules/MatchTranscript.h"
#include "rules/Numbers.h"
#include "rules/RuleMode.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

class MatchState {
public:
    explicit MatchState(RuleMode mode = RuleMode::Normal, int lineCount = MAX_TURNS);

    // The set-up of a match: secrets "", flags false, boards and item lists empty, turn 0.
    void resetForMatch(RuleMode mode);

    int numberLength() const { return vexlo::numberLength(_ruleMode); }
    HistoryBoard& board(int side);
    HistoryBoard const& board(int side) const;
    // The secret that side `side` guesses at: the other side's.
    std::string const& targetSecret(int side) const;

    // Puts the guess into the current line of the current side's board.
    void writeGuess(std::string_view guess);
    // Scores the guess against the secret into the current line of the current side's board;
    // an all-hit (hits equal to n) sets that side's success flag.
    Score judgeAndShowHB(std::string_view guess, std::string_view secret);
    void showThinkingOnBoard();
    // Lines 1 to the current turn of board `side` become stale.
    void markStale(int side);
    // Guesses side 1 has entered: the first line without a guess, minus one; 10 when full.
    int getWinTurn() const;
    bool isAllHit(Score score) const { return score.hits == numberLength(); }

    // Every guess judged and every item used in this match, in order, for the review after
    // it. Guesses are recorded by `judgeAndShowHB`; item uses by whoever applies them, after
    // the secrets have changed. The first fact also records both secrets as they start.
    MatchTranscript const& transcript() const { return _transcript; }
    // `event.side` says who; the turn is the current one.
    void recordEvent(MatchEvent event);

    RuleMode _ruleMode = RuleMode::Normal;
    std::string _rightNumbers1;
    std::string _rightNumbers2;
    bool _success1 = false;
    bool _success2 = false;
    int _currentTurn = 0;
    int _currentPlayer = 1;
    std::vector<std::string> _selectedItems1;
    std::vector<std::string> _usedItems1;
    std::vector<std::string> _selectedItems2;
    std::vector<std::string> _usedItems2;

private:
    std::array<HistoryBoard, 2> _boards;
    MatchTranscript _transcript;
};

} // namespace vexlo
