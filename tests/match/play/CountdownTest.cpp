// The turn countdown on the wall clock, its warning, and what leaving the game does to a
// match: all on the virtual clock.

#include "match/Countdown.h"

#include "MatchApp.h"
#include "app/SoundEffects.h"
#include "match/MatchScreen.h"

namespace vexlo::testing {

namespace {

constexpr char const* COUNTDOWN = "mc_game.mc_buttonsBG.tf_countdown";
constexpr std::uint32_t NORMAL_TEXT = 0x1B2A4A;

std::string missFor(std::string const& number)
{
    std::string miss;
    for (char digit = '9'; digit >= '0' && miss.size() < number.size(); --digit) {
        if (number.find(digit) == std::string::npos)
            miss += digit;
    }
    return miss;
}

} // namespace

class CountdownTest : public MatchApp {
protected:
    // A match in which the local player is to move; the countdown started 0.1 s ago.
    void startLocalMove()
    {
        startSingle(3);
        setFirstPlayer(1);
        confirmSecret("012");
        ASSERT_TRUE(app->matchScreen.keypadOn());
    }
    std::uint32_t countdownColor() const { return as<TextField>(COUNTDOWN).textFormat().color; }
};

TEST_F(CountdownTest, ShowsWholeSecondsRoundedUpAndTurnsRedAtTen)
{
    startLocalMove();
    EXPECT_EQ(text(COUNTDOWN), "60");
    advance(0.85);
    EXPECT_EQ(text(COUNTDOWN), "60") << "the whole first second shows the full length";
    advance(0.1);
    EXPECT_EQ(text(COUNTDOWN), "59");
    advance(48.8);
    EXPECT_EQ(text(COUNTDOWN), "11");
    EXPECT_EQ(countdownColor(), NORMAL_TEXT);
    advance(0.2);
    EXPECT_EQ(text(COUNTDOWN), "10");
    EXPECT_EQ(countdownColor(), MatchScreen::COUNTDOWN_ALERT_COLOR);

    // The next countdown starts in the normal colour again.
    guess(missFor(state()._rightNumbers2));
    flow().letCpuEnterNumbers("987");
    EXPECT_EQ(text(COUNTDOWN), "60");
    EXPECT_EQ(countdownColor(), NORMAL_TEXT);
}

TEST_F(CountdownTest, WarnsOnceAndOnlyOnTheLocalPlayersCountdowns)
{
    startSingle(3);
    // The set-up's countdown is the local player's while his secret is still open.
    int before = played(SoundEffects::_countDownSE);
    advance(10.2 - 0.6);
    EXPECT_EQ(played(SoundEffects::_countDownSE) - before, 1);
    EXPECT_TRUE(app->countdown._alertLastMinutes);
    advance(5);
    EXPECT_EQ(played(SoundEffects::_countDownSE) - before, 1) << "once per countdown";
    setFirstPlayer(2);
    confirmSecret("012");

    // The computer's move: its thinking frozen, its countdown runs past ten without a sound.
    app->tweens.pauseAll();
    before = played(SoundEffects::_countDownSE);
    advance(51);
    EXPECT_EQ(text(COUNTDOWN), "9");
    EXPECT_EQ(played(SoundEffects::_countDownSE) - before, 0);
    app->tweens.resumeAll();
    advance(5.1);
    ASSERT_TRUE(app->matchScreen.keypadOn()) << "the computer has moved";

    // The local move's countdown warns again.
    before = played(SoundEffects::_countDownSE);
    advance(50.2);
    EXPECT_EQ(played(SoundEffects::_countDownSE) - before, 1);
}

struct AwayCase {
    char const* name;
    double beforeLeaving; // seconds into the local move
    double away;
    bool stillPlaying;
    char const* message; // when the match ended
};

void PrintTo(AwayCase const& c, std::ostream* out)
{
    *out << c.name;
}

class AwayFromAMoveTest : public CountdownTest, public ::testing::WithParamInterface<AwayCase> { };

// Leaving for less than 6 s keeps the match, but a countdown that ran out meanwhile takes
// effect at once; 6 s or more lose the match.
TEST_P(AwayFromAMoveTest, DecidesOnReturn)
{
    AwayCase const& c = GetParam();
    startLocalMove();
    advance(c.beforeLeaving);
    background(c.away);
    advance(0.15);
    EXPECT_EQ(flow()._duringGame, c.stillPlaying);
    if (c.stillPlaying) {
        int const left = 60 - static_cast<int>(c.beforeLeaving + c.away + 0.1);
        EXPECT_EQ(text(COUNTDOWN), std::to_string(left)) << "the wall clock ran on while away";
    } else {
        EXPECT_EQ(text("mc_game.tf_message"), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, AwayFromAMoveTest,
    ::testing::Values(AwayCase {"FiveSecondsKeepTheMatch", 10, 5, true, ""},
        AwayCase {"SixSecondsLoseIt", 10, 6, false, "一定時間放置のため終了"},
        AwayCase {"ACountdownThatEndedWhileAwayEndsTheMove", 57.9, 3, false, "時間切れです…"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(CountdownTest, SixSecondsAwayDuringTheSetUpLoseTheMatch)
{
    startSingle(2);
    background(6);
    EXPECT_FALSE(flow()._duringGame);
    EXPECT_EQ(text("mc_game.tf_message"), "一定時間放置のため終了");
}

TEST_F(CountdownTest, TheComputersThinkingFreezesWhileAway)
{
    startSingle(2);
    setFirstPlayer(2);
    confirmSecret("012");
    // Away for almost the whole of the longest thinking delay: the move is still to come.
    background(5.5);
    EXPECT_TRUE(flow()._duringGame);
    EXPECT_EQ(state()._currentPlayer, 2);
    advance(5.1);
    EXPECT_EQ(state()._currentPlayer, 1) << "the delay resumed where it stopped";
    EXPECT_EQ(text("mc_game.mc_board2.tf_turn1").size(), 3u);
}

} // namespace vexlo::testing
