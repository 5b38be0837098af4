// The rewarded video on the virtual clock: the stand-in's events and their order, one showing's
// rules (the 2-second shown check, one end per attempt, the alert and the reload), the loading
// rules, and the deactivate handling that a video must not trip.

#include "AdvertTestSupport.h"
#include "runtime/TextField.h"
#include "services/SponsorClip.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using testing::AdvertGame;

constexpr char const* SHOW_FAILED = "Couldn't show video ads. Just a moment for loading.";

// Taps the clip's own close button, so the clip has to be on the stage when this is called.
void closeClip(AdvertGame& game)
{
    game.game.run("tap mc_sponsorClip.btn_close\n");
}

std::string countdown(AdvertGame& game)
{
    return game.app().stage.requireAs<TextField>("mc_sponsorClip.tf_countdown").text();
}

// ---- the stand-in's own events ----

struct EventCase {
    char const* name;
    std::function<void(AdvertSettings&)> tune;
    // Seconds after the show request to tap the close button; unset: never.
    std::optional<double> closeAt;
    // The exact list in order, so an event too many or one that comes twice fails the case as
    // well.
    std::vector<std::string> events;
};

TEST(RewardedVideoTest, TheStandInReportsTheEventsOfAShowingInOrder)
{
    // With default settings the clip appears about 0.25 s after the request and pays its reward 5
    // s later. A close at 6.0 is therefore past the reward at 5.25, one at 3.0 is before it, and
    // one at 0.3 comes just after the clip appeared.
    EventCase const cases[] = {
        {"watched to the end", {}, 6.0, {"shown", "reward", "dismissed"}},
        {"closed before the end", {}, 3.0, {"shown", "dismissed"}},
        {"closed at once", {}, 0.3, {"shown", "dismissed"}},
        {"cannot be shown", [](AdvertSettings& s) { s.showFails = true; }, std::nullopt, {"failedToShow"}},
        {"never shown", [](AdvertSettings& s) { s.shownDelayMs = -1; }, std::nullopt, {}},
    };
    for (EventCase const& c : cases) {
        SCOPED_TRACE(c.name);
        AdvertGame game(c.tune);
        game.reachHomeWithVideo();
        RewardedVideoAd& video = *game.adverts()._rewardedVideoAd;
        ASSERT_TRUE(video.isLoaded());
        std::vector<std::string> events;
        video.setShowListeners(
            {[&] { events.push_back("shown"); }, [&](std::string const&) { events.push_back("failedToShow"); },
                [&] { events.push_back("dismissed"); }, [&] { events.push_back("reward"); }});
        video.show();
        EXPECT_TRUE(events.empty()) << "nothing arrives inside show()";
        EXPECT_FALSE(video.isLoaded()) << "a video is shown once";
        if (c.closeAt) {
            game.advance(*c.closeAt);
            closeClip(game);
        }
        // Leaves time for events that should not come, above all in the last two cases, where
        // nobody closes anything.
        game.advance(20);
        EXPECT_EQ(events, c.events);
        EXPECT_FALSE(game.onStage(SponsorClip::OVERLAY_NAME)) << "closed, or never there";
    }
}

// Follows one clip closely around its end: the reward is earned by the countdown, and the close
// only hands it to the caller.
TEST(RewardedVideoTest, TheClipCountsDownToTheRewardAndThenOffersTheClose)
{
    AdvertGame game;
    game.reachHomeWithVideo();
    bool rewarded = false;
    game.adverts().showRewardedVideo([&](Adverts::VideoEnd end) { rewarded = end.rewarded; });
    game.advance(0.25); // shown
    ASSERT_TRUE(game.onStage(SponsorClip::OVERLAY_NAME));
    EXPECT_EQ(countdown(game), "Reward in 5 s");
    game.advance(2.0);
    // The request is now 2.25 s old and the clip has run for 2 s of its 5.
    EXPECT_EQ(countdown(game), "Reward in 3 s");
    EXPECT_FALSE(game.adverts()._completedRewardedVideoAd);
    // The clip has run for 4.99 s. The remaining 0.01 s is rounded up to a whole second, so the
    // text never reads 0 while the reward is still open.
    game.advance(2.99);
    EXPECT_EQ(countdown(game), "Reward in 1 s");
    EXPECT_FALSE(game.adverts()._completedRewardedVideoAd);
    // This passes 5 s of clip time. The flag turns true with the reward itself, well before the
    // player closes the clip.
    game.advance(0.02);
    EXPECT_EQ(countdown(game), "Reward earned");
    EXPECT_TRUE(game.adverts()._completedRewardedVideoAd);
    // The clip waits for the player.
    game.advance(30);
    EXPECT_TRUE(game.adverts().showingRewardedVideo());
    closeClip(game);
    EXPECT_TRUE(rewarded);
}

TEST(RewardedVideoTest, TheCountdownSpeaksThePlayersLanguage)
{
    AdvertGame game({}, "ja");
    game.reachHomeWithVideo();
    game.adverts().showRewardedVideo({});
    // One second into the clip, as it appeared at 0.25 s, so 4 s are left. The next 4 s bring it
    // exactly to the reward.
    game.advance(1.25);
    EXPECT_EQ(countdown(game), "報酬まであと4秒");
    game.advance(4);
    EXPECT_EQ(countdown(game), "報酬を獲得しました");
}

// ---- one showing through the Adverts area ----

struct ShowingCase {
    char const* name;
    std::function<void(AdvertSettings&)> tune;
    std::optional<double> closeAt;
    // Both flags are what VideoEnd has to report. They are false together when the player closes
    // the clip early, which is no failure and brings no alert.
    bool rewarded;
    bool failedToShow;
    // When the attempt ends, in seconds after the request (with a close, the close).
    double endsAt;
};

// Whichever way a showing ends, the caller hears of it once and one new video is requested. Each
// case checks the moment of the end first and then lets the clock run on to catch late events.
TEST(RewardedVideoTest, EveryShowingEndsOnceWithOneReload)
{
    // An attempt without a shown event ends at the 2 s check. A reported failure ends it sooner,
    // at 0.3 s, and a clip due at 3 s comes too late and counts as failed.
    ShowingCase const cases[] = {
        {"watched", {}, 6.0, true, false, 6.0},
        {"closed before the reward", {}, 4.0, false, false, 4.0},
        {"shown event never arrives", [](AdvertSettings& s) { s.shownDelayMs = -1; }, std::nullopt, false, true,
            Adverts::SHOWN_CHECK_MS / 1000},
        {"failure to show within the check", [](AdvertSettings& s) { s.showFails = true; }, std::nullopt, false, true,
            0.3},
        {"shown after the check", [](AdvertSettings& s) { s.shownDelayMs = 3000; }, std::nullopt, false, true,
            Adverts::SHOWN_CHECK_MS / 1000},
    };
    for (ShowingCase const& c : cases) {
        SCOPED_TRACE(c.name);
        AdvertGame game(c.tune);
        game.reachHomeWithVideo();
        // The launch has already requested the first video, so the reload is counted from here.
        std::size_t const loadsBefore = game.standIn().loadsRequested();
        std::vector<Adverts::VideoEnd> ends;
        game.adverts().showRewardedVideo([&](Adverts::VideoEnd end) { ends.push_back(end); });

        // Stops a hundredth of a second short of the expected end. For the failing cases this pins
        // the moment: nothing at 1.99 s, ended at 2.00 s.
        game.advance(c.endsAt - 0.01);
        EXPECT_TRUE(ends.empty()) << "ended early";
        if (c.closeAt) {
            game.advance(0.01);
            closeClip(game);
        } else {
            game.advance(0.01);
        }
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].rewarded, c.rewarded);
        EXPECT_EQ(ends[0].failedToShow, c.failedToShow);
        EXPECT_FALSE(game.adverts().showingRewardedVideo());
        EXPECT_EQ(game.alertMessage(), c.failedToShow ? SHOW_FAILED : "");
        // The reload is requested as the attempt ends, before any further time passes.
        EXPECT_EQ(game.standIn().loadsRequested(), loadsBefore + 1);

        // Whatever the video does later belongs to an ended attempt.
        game.advance(1.5);
        // True in the case that is shown after the check: 2 s plus 1.5 s is past its 3 s, so the
        // clip is up although its attempt is over. It is played past the reward and closed, and
        // none of those events may reach the caller, raise an alert or load again.
        if (game.onStage(SponsorClip::OVERLAY_NAME)) {
            game.advance(6);
            closeClip(game);
        }
        game.advance(10);
        EXPECT_EQ(ends.size(), 1u);
        EXPECT_EQ(game.app().alert.pending(), c.failedToShow ? 1u : 0u) << "one alert";
        EXPECT_EQ(game.standIn().loadsRequested(), loadsBefore + 1) << "one reload";
        EXPECT_TRUE(game.adverts().rewardedVideoLoaded()) << "the next video is ready";
    }
}

TEST(RewardedVideoTest, ARewardFromAnEarlierShowingDoesNotCarryOver)
{
    AdvertGame game;
    game.reachHomeWithVideo();
    std::vector<bool> rewards;
    auto const record = [&](Adverts::VideoEnd end) { rewards.push_back(end.rewarded); };
    game.adverts().showRewardedVideo(record);
    game.advance(6);
    closeClip(game);
    // Time for the reload, without which there would be no video for the second showing.
    game.advance(1);
    game.adverts().showRewardedVideo(record);
    // A second request while one is up is ignored.
    game.adverts().showRewardedVideo(record);
    // Closed long before the 5 s are over. A reward flag kept from the first showing would turn
    // this into true.
    game.advance(1);
    closeClip(game);
    game.advance(10);
    // Two entries also prove that the ignored request never called back. The extra parentheses
    // keep the macro from splitting the list at its comma.
    EXPECT_EQ(rewards, (std::vector<bool> {true, false}));
}

TEST(RewardedVideoTest, AFailedLoadWaitsForTheNextRequest)
{
    // The first load fails and the one after it succeeds.
    AdvertGame game([](AdvertSettings& s) { s.loadFailures = 1; });
    // A request this early must not add a load: the total is still 1 after the launch.
    game.adverts().loadRewardedVideoAd();
    game.game.reachHome();
    game.advance(30);
    EXPECT_EQ(game.standIn().loadsRequested(), 1u) << "no retry by itself";
    EXPECT_FALSE(game.adverts().rewardedVideoLoaded());

    game.adverts().alertNotLoaded();
    EXPECT_EQ(game.alertMessage(), "Couldn't load video ads. Just a moment for loading.");
    // The alert requests the next load itself, so the player's failed attempt is what gets the
    // video going again.
    EXPECT_EQ(game.standIn().loadsRequested(), 2u);
    game.advance(1);
    EXPECT_TRUE(game.adverts().rewardedVideoLoaded());
}

TEST(RewardedVideoTest, LoadFailuresUseTheJapaneseAlertInJapanese)
{
    AdvertGame game([](AdvertSettings& s) { s.loadFailures = -1; }, "ja");
    game.reachHomeWithVideo();
    game.adverts().alertNotLoaded();
    NativeAlert::Alert const* alert = game.app().alert.current();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title, "広告取得中");
    EXPECT_EQ(alert->message, "動画広告を取得中です。5秒ほど待ってから再度お試しください");
    // The alert has asked for another load, and this leaves ample time for it to have failed too.
    game.advance(30);
    EXPECT_FALSE(game.adverts().rewardedVideoLoaded()) << "every load fails";
}

// ---- the video and leaving the game ----

TEST(RewardedVideoTest, ComingBackFromTheVideoIsNotComingBackFromTheBackground)
{
    struct Case {
        char const* name;
        std::function<void(AdvertSettings&)> tune;
    };
    // In the first case the clip is up when the game goes away. In the second it never appears,
    // and the shown check ends the attempt while the game is away.
    Case const cases[] = {
        {"dismissed", {}},
        {"failed to show", [](AdvertSettings& s) { s.shownDelayMs = -1; }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        AdvertGame game(c.tune);
        game.reachHomeWithVideo();
        ActivationRules& activation = game.app().activation;
        bool ended = false;
        game.adverts().showRewardedVideo([&](Adverts::VideoEnd) { ended = true; });
        game.advance(0.5);

        // The full-screen video takes the game away for longer than the background limit.
        game.app().lifecycle.deactivate();
        EXPECT_TRUE(activation._isBackground);
        EXPECT_FALSE(activation._isDeactivated);
        // No time of leaving is recorded, so the return has nothing to measure against the
        // background limit, however long the video took.
        EXPECT_EQ(activation._deactivateTime, 0);
        game.advance(ActivationRules::BACKGROUND_LIMIT_MS / 1000 + 1);
        game.app().lifecycle.activate();
        EXPECT_FALSE(activation._isDeactivated);
        EXPECT_FALSE(activation._isBackground);

        // Only an attempt that is still running has a clip to close.
        if (!ended)
            closeClip(game);
        game.advance(0.1);
        ASSERT_TRUE(ended);
        // After the video, leaving the game counts again.
        game.app().lifecycle.deactivate();
        // The end of the video must lift the exemption, or later absences would never be noticed.
        EXPECT_TRUE(activation._isDeactivated);
    }
}

} // namespace
} // namespace vexlo
