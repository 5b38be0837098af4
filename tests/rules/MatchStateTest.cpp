/*
 * Drives a MatchState through guesses, stale marks and resets and checks what each side's board
 * then shows. The play helper sets mover and turn by hand, writes the guess and judges it against
 * the secret that targetSecret picks. Side 2 guesses at _rightNumbers1 and side 1 at
 * _rightNumbers2, so a test sets the opponent's number before it plays. GoogleTest builds a new
 * fixture for each test, so no board carries over.
 */
#include "rules/MatchState.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

class MatchStateTest : public ::testing::Test {
protected:
    // Plays one guess of `side` in `turn` the way the match flow does.
    Score play(int side, int turn, std::string const& guess)
    {
        // Both fields must be set before writeGuess, which is given no side or turn and finds its
        // line through them.
        _state._currentPlayer = side;
        _state._currentTurn = turn;
        _state.writeGuess(guess);
        return _state.judgeAndShowHB(guess, _state.targetSecret(side));
    }

    MatchState _state {RuleMode::Normal};
};

TEST_F(MatchStateTest, JudgementGoesIntoTheCurrentLineOfTheMover)
{
    _state._rightNumbers1 = "047";
    _state._rightNumbers2 = "012";
    // The 4 stands in the same place in 047 and is the hit; 7 and 0 are in the secret at other
    // places and are the two blows.
    EXPECT_EQ(play(2, 1, "740"), (Score {1, 2}));
    BoardLine const& line = _state.board(2).line(1);
    EXPECT_EQ(line.guess, "740");
    EXPECT_EQ(line.hits, 1);
    EXPECT_EQ(line.blows, 2);
    EXPECT_FALSE(_state.board(1).line(1).hasGuess());
    EXPECT_FALSE(_state._success2);

    EXPECT_EQ(play(1, 1, "012"), (Score {3, 0}));
    EXPECT_TRUE(_state._success1);
    EXPECT_FALSE(_state._success2);
    EXPECT_TRUE(_state.isAllHit(Score {3, 0}));
}

TEST_F(MatchStateTest, FourDigitModeNeedsFourHits)
{
    _state.resetForMatch(RuleMode::Four);
    _state._rightNumbers2 = "0123";
    EXPECT_EQ(play(1, 1, "0132"), (Score {2, 2}));
    EXPECT_FALSE(_state._success1);
    EXPECT_EQ(play(1, 2, "0123"), (Score {4, 0}));
    EXPECT_TRUE(_state._success1);
}

TEST_F(MatchStateTest, StaleLinesKeepTheirContentUntilWrittenAgain)
{
    _state._rightNumbers1 = "047";
    play(2, 1, "123");
    play(2, 2, "456");
    _state._currentTurn = 3; // the mover's current line is empty but turns grey too
    _state.markStale(2);
    for (int turn = 1; turn <= 3; ++turn) {
        EXPECT_TRUE(_state.board(2).line(turn).stale) << turn;
    }
    EXPECT_FALSE(_state.board(2).line(4).stale);
    EXPECT_FALSE(_state.board(1).line(1).stale);
    EXPECT_EQ(_state.board(2).line(2).guess, "456");
    EXPECT_EQ(_state.board(2).line(2).hits, 0);
    EXPECT_EQ(_state.board(2).line(2).blows, 1);

    // The guess written into the grey current line was scored against the new secret.
    play(2, 3, "047");
    EXPECT_FALSE(_state.board(2).line(3).stale);
    EXPECT_TRUE(_state.board(2).line(2).stale);

    // The 047 just played matches the secret in full, so the success check below shows that a
    // reset drops an earlier win.
    _state.resetForMatch(RuleMode::Normal);
    EXPECT_FALSE(_state.board(2).line(1).stale);
    EXPECT_FALSE(_state.board(2).line(1).hasGuess());
    EXPECT_EQ(_state._rightNumbers1, "");
    EXPECT_FALSE(_state._success2);
    EXPECT_EQ(_state._currentTurn, 0);
}

TEST_F(MatchStateTest, WinTurnCountsEnteredGuessesNotTheIndicator)
{
    _state._rightNumbers2 = "987";
    EXPECT_EQ(_state.getWinTurn(), 0);
    play(1, 1, "123");
    play(1, 2, "456");
    _state._currentPlayer = 1;
    _state._currentTurn = 3;
    _state.showThinkingOnBoard();
    EXPECT_EQ(_state.board(1).line(3).guessCell(RuleMode::Normal), "- - -");
    EXPECT_EQ(_state.board(1).line(3).guessCell(RuleMode::Four), "- - - -");
    EXPECT_EQ(_state.getWinTurn(), 2);
    play(1, 3, "987");
    EXPECT_FALSE(_state.board(1).line(3).thinking);
    EXPECT_EQ(_state.getWinTurn(), 3);
    // The full hit on turn 3 does not freeze the result. Once all lines are filled it is 10, so
    // getWinTurn follows the entered guesses and does not look for the winning one.
    for (int turn = 4; turn <= MAX_TURNS; ++turn) {
        play(1, turn, "012");
    }
    EXPECT_EQ(_state.getWinTurn(), 10);
}

TEST_F(MatchStateTest, BadTurnsAndSidesThrowInsteadOfTouchingMemory)
{
    EXPECT_THROW(_state.board(0), std::out_of_range);
    EXPECT_THROW(_state.board(3), std::out_of_range);
    EXPECT_THROW(_state.board(1).line(0), std::out_of_range);
    EXPECT_THROW(_state.board(1).line(11), std::out_of_range);
    // Turn 0 is also what resetForMatch leaves behind, so a guess written before a turn has been
    // set throws.
    _state._currentTurn = 0;
    EXPECT_THROW(_state.writeGuess("123"), std::out_of_range);
    _state._currentTurn = 10;
    _state.markStale(1); // clamps to the board
    EXPECT_TRUE(_state.board(1).line(10).stale);
}

TEST_F(MatchStateTest, OutsideTextsAreStoredAndScoredSafely)
{
    // Two digits can give at most two hits, one short of a Normal win, so the success flag must
    // stay false for each guess.
    _state._rightNumbers1 = "04"; // a received secret of the wrong length
    for (std::string const guess : {"", "7", "74", "7400000", "ab\x01"}) {
        Score const score = play(2, 1, guess);
        EXPECT_LE(score.hits + score.blows, 3) << guess;
        EXPECT_FALSE(_state._success2) << guess;
        EXPECT_EQ(_state.board(2).line(1).guess, guess);
    }
}

} // namespace
} // namespace vexlo
