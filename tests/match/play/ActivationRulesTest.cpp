// Leaving and returning: everything freezes while away, the pre-match counters, the 6-second
// rule of a running match, the network lost in the foreground, and the listener swapping.

#include "match/ActivationRules.h"

#include "ShellTestSupport.h"
#include "app/Covers.h"
#include "app/Screens.h"
#include "match/MatchFlow.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using testing::ShellGame;
using testing::ShellOptions;

// A home reached with the deactivate handling on (sign-in has failed without a backend).
class ActivationTest : public ::testing::Test {
protected:
    ActivationTest()
        : game(ShellOptions {.seed = [](LocalStore& store) { store.write("_playCount", 1); }})
    {
        game.advance(4.5);
    }

    App& app() { return *game.app; }
    void leave() { app().lifecycle.deactivate(); }
    void comeBack()
    {
        app().lifecycle.activate();
        // The connectivity test answers from the loop.
        game.advance(0);
    }
    void away(double seconds)
    {
        leave();
        game.advance(seconds);
        comeBack();
    }

    ShellGame game;
};

TEST_F(ActivationTest, TweensAndDelayedCallsFreezeWhileAwayAndResumeOnReturn)
{
    TimerOwner const owner;
    ASSERT_TRUE(app().activation.deactivateHandlingEnabled());
    int calls = 0;
    app().tweens.delayedCall(owner, 1, [&] { ++calls; });
    game.advance(0.5);
    leave();
    EXPECT_TRUE(app().activation._isDeactivated);
    EXPECT_TRUE(app().activation._isBackground);
    game.advance(10);
    EXPECT_EQ(calls, 0);
    comeBack();
    EXPECT_FALSE(app().activation._isDeactivated);
    EXPECT_FALSE(app().activation._isBackground);
    EXPECT_EQ(app().activation._deactivateTime, 0);
    game.advance(0.4);
    EXPECT_EQ(calls, 0) << "paused time does not count";
    game.advance(0.2);
    EXPECT_EQ(calls, 1);
}

TEST_F(ActivationTest, ThePreMatchSpanMarksAPlayerWhoLeftTwiceOrForSixSeconds)
{
    struct Case {
        char const* name;
        std::vector<double> trips; // seconds away, one entry per trip
        bool clockSetBack;
        bool left;
    };
    Case const cases[] = {
        {"one short trip", {1}, false, false},
        {"two short trips", {1, 1}, false, true},
        {"five seconds", {5}, false, false},
        {"six seconds", {6}, false, true},
        {"clock set back while away", {1}, true, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto& rules = app().activation;
        rules._duringPreCountdown = true;
        rules._leftCountDuringPreCountdown = 0;
        rules._leftDuringPreCountdown = false;
        for (double seconds : c.trips) {
            leave();
            game.advance(seconds);
            if (c.clockSetBack)
                app().virtualClock()->setNowMs(app().virtualClock()->nowMs() - 3'600'000);
            comeBack();
        }
        EXPECT_EQ(rules._leftCountDuringPreCountdown, static_cast<int>(c.trips.size()));
        EXPECT_EQ(rules._leftDuringPreCountdown, c.left);
        rules._duringPreCountdown = false;
    }
}

TEST_F(ActivationTest, OnlyOneOfTheTwoListenersIsRegisteredAndARepeatedLeaveCountsOnce)
{
    auto& rules = app().activation;
    rules._duringPreCountdown = true;
    leave();
    // A network loss while already away counts no second time.
    rules.onDeactivate();
    app().reachability.setReachable(false);
    EXPECT_EQ(rules._leftCountDuringPreCountdown, 1);
    app().reachability.setReachable(true);
    comeBack();
    EXPECT_FALSE(rules._isDeactivated);
    // One deactivate listener again: the next leave is one more trip, not two.
    away(1);
    EXPECT_EQ(rules._leftCountDuringPreCountdown, 2);
}

TEST_F(ActivationTest, TheNetworkLostInTheForegroundPausesBehindTheOfflineErrorUntilItReturns)
{
    TimerOwner const owner;
    int calls = 0;
    app().tweens.delayedCall(owner, 0.5, [&] { ++calls; });
    game.run("offline\n");
    EXPECT_TRUE(app().covers.errorShown());
    EXPECT_TRUE(app().screens.errorText().visible());
    EXPECT_TRUE(app().activation._isDeactivated);
    EXPECT_TRUE(app().tweens.isPaused());
    game.advance(3);
    EXPECT_EQ(calls, 0);
    EXPECT_NE(game.failure("tap mc_home.btn_config\n").find("covered by"), std::string::npos);

    // Returning to the foreground while still offline: the test fails and the game stays paused.
    away(1);
    EXPECT_TRUE(app().activation._isDeactivated);
    EXPECT_TRUE(app().covers.errorShown());

    game.run("online\nwait 0.6\n");
    EXPECT_FALSE(app().activation._isDeactivated);
    EXPECT_FALSE(app().covers.errorShown());
    EXPECT_FALSE(app().screens.errorText().visible());
    EXPECT_EQ(calls, 1);
    game.run("tap mc_home.btn_config\n");
}

TEST_F(ActivationTest, NetworkChangesInTheBackgroundAreLeftToTheReturn)
{
    leave();
    app().reachability.setReachable(false);
    EXPECT_FALSE(app().covers.errorShown()) << "ignored while in the background";
    app().reachability.setReachable(true);
    EXPECT_TRUE(app().activation._isDeactivated);
    comeBack();
    EXPECT_FALSE(app().activation._isDeactivated);
}

// Leaving a running match: under 6 s it goes on (a countdown that ran out meanwhile ends the
// move on the next tick), 6 s or more lose it on return.
class MatchAwayTest : public ActivationTest {
protected:
    void startSinglePlay()
    {
        game.run("tap mc_home.mc_normalMode.btn_singlePlay\nwait 1\ntap mc_singlePlay.btn_1\nwait 1\n");
        ASSERT_TRUE(app().matchFlow._duringGame);
    }
};

TEST_F(MatchAwayTest, FiveSecondsAwayKeepsTheMatch)
{
    startSinglePlay();
    away(5);
    EXPECT_TRUE(app().matchFlow._duringGame);
}

TEST_F(MatchAwayTest, SixSecondsAwayLosesItWithBackgroundTimeUp)
{
    startSinglePlay();
    away(6);
    EXPECT_FALSE(app().matchFlow._duringGame);
    auto const* message = displayCast<TextField>(app().screens.game().find("tf_message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "一定時間放置のため終了");
}

} // namespace
} // namespace vexlo
