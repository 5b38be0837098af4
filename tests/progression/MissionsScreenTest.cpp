// The missions screen over the home on the virtual clock: refused until the clock is trusted,
// the tab it opens on, a claim with its flying coins and the cover that holds touches meanwhile,
// a claim tapped twice in one frame, the coin limit, the info texts, English labels, closing on
// a return from the background, and the day change across launches with --start-time.

#include "progression/MissionsScreen.h"

#include "ShellTestSupport.h"
#include "app/Covers.h"
#include "app/NativeAlert.h"
#include "app/ScoreText.h"
#include "app/Screens.h"
#include "online/TimeCheck.h"
#include "progression/HomeScreen.h"
#include "ranking/NewsScreen.h"
#include "runtime/Button.h"
#include "runtime/Stage.h"
#include "runtime/TextField.h"
#include "services/Adverts.h"
#include "ui/ButtonOnScroll.h"
#include "ui/Scroll.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using testing::SHELL_START_MS;
using testing::ShellGame;
using testing::ShellOptions;

constexpr std::int64_t DAY_MS = 24LL * 3600 * 1000;

// The launch's time as the device reads it: today's local date at SHELL_START_MS.
DateTime launchTime()
{
    return DateTime::localAt(SHELL_START_MS);
}

// A player who has played, with the given records, counters and balance.
std::function<void(LocalStore&)> player(
    SaveRecord daily = {}, SaveRecord main = {}, std::function<void(LocalStore&)> more = {})
{
    return [daily, main, more](LocalStore& store) {
        store.write("_playCount", 3);
        store.write("_watchedItemModeHelp", true);
        store.write("_watchedFourModeHelp", true);
        SaveRecord achieved;
        achieved.set("_mainMissions", main);
        achieved.set("_dailyMissions", daily);
        store.write("_achievedMissions", achieved);
        if (more)
            more(store);
    };
}

// Today already evaluated, its login step claimed: nothing of the day is receivable.
std::function<void(LocalStore&)> loggedInToday(std::function<void(LocalStore&)> more = {})
{
    return [more](LocalStore& store) {
        store.write("_lastLoginDate", launchTime());
        store.write("_loginToday", 1);
        store.write("_numLogins", 1);
        if (more)
            more(store);
    };
}

SaveRecord states(std::initializer_list<std::pair<char const*, double>> entries)
{
    SaveRecord record;
    for (auto const& [key, state] : entries)
        record.set(key, state);
    return record;
}

class MissionsScreenTest : public ::testing::Test {
protected:
    void launch(std::function<void(LocalStore&)> seed, std::string lang = "ja", std::vector<std::string> extra = {})
    {
        game = std::make_unique<ShellGame>(
            ShellOptions {.lang = std::move(lang), .extra = std::move(extra), .seed = std::move(seed)}, &folder);
        game->reachHome();
    }
    // The clock checked as after a sign-in (without a backend it is trusted at once).
    void trustClock()
    {
        app().timeCheck.testTimeIsCorrect([this] { app().missions.updateMissions(); });
    }
    App& app() { return *game->app; }
    MissionsScreen& missions() { return app().missions; }
    TextField& text(std::string const& path) { return app().screens.main().requireAs<TextField>(path); }
    DisplayObject& object(std::string const& path) { return app().screens.main().require(path); }
    double stateOf(char const* category, char const* key)
    {
        NumberRecord const* record = app().data._achievedMissions.find(category);
        double const* state = record ? record->find(key) : nullptr;
        return state ? *state : 0;
    }
    // The centre of an object on the stage.
    Point centre(DisplayObject const& target)
    {
        return target.localToGlobal({target.width() / 2, target.height() / 2});
    }
    // A press and release there, delivered at once (no frame in between).
    void touch(Point at)
    {
        app().stage.pointerDown({at});
        app().stage.pointerUp({at});
    }

    testing::TempFolder folder;
    std::unique_ptr<ShellGame> game;
};

TEST_F(MissionsScreenTest, NothingHappensUntilTheClockIsTrusted)
{
    launch(player());
    missions().updateMissions();
    EXPECT_FALSE(app().data._lastLoginDate);

    // A check in flight: the busy alert.
    app().timeCheck._nowTestingTime = true;
    game->run("tap mc_home.btn_missions");
    ASSERT_NE(app().alert.current(), nullptr);
    EXPECT_EQ(app().alert.current()->message, "ミッションの状態を確認中です。数秒後に再度お試しください。");
    app().alert.close();
    app().timeCheck._nowTestingTime = false;

    // No check passed: the time alert, and the missions button goes until the home shows again.
    game->run("tap mc_home.btn_missions");
    ASSERT_NE(app().alert.current(), nullptr);
    EXPECT_EQ(app().alert.current()->title, "時刻設定エラー");
    EXPECT_FALSE(missions().shown());
    EXPECT_FALSE(object("mc_home.btn_missions").visible());
    EXPECT_FALSE(object("mc_home.tf_missions").visible());
    EXPECT_FALSE(app().data._lastLoginDate);

    trustClock();
    EXPECT_TRUE(app().data._lastLoginDate);
    EXPECT_EQ(stateOf("_dailyMissions", "0_0_1"), 1);
    EXPECT_EQ(game->saved("_numLogins"), "1");
}

TEST_F(MissionsScreenTest, OpensOnTheTabWithSomethingToClaim)
{
    struct Case {
        char const* name;
        std::function<void(LocalStore&)> seed;
        MissionCategory opens;
        // The first row of the other tab: claimable rows first, then the video rows.
        char const* otherFirst;
    };
    std::vector<Case> const cases {
        {"nothing receivable", player(states({{"0_0_1", 2}}), {}, loggedInToday()), MissionCategory::Daily,
            "動画広告を3回見る"},
        {"only a main step", player(states({{"0_0_1", 2}}), {}, loggedInToday([](LocalStore& store) {
             store.write("_changeAvatar", 1);
         })),
            MissionCategory::Main, "動画広告を1回見る"},
        {"both", player({}, {}, [](LocalStore& store) { store.write("_changeAvatar", 1); }), MissionCategory::Daily,
            "アバターを変更する"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        game.reset();
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directories(folder.path());
        launch(c.seed);
        trustClock();
        game->run("tap mc_home.btn_missions\nwait 0.2");
        ASSERT_TRUE(missions().shown());
        EXPECT_EQ(missions().selectedTab(), c.opens);
        bool const main = c.opens == MissionCategory::Main;
        EXPECT_EQ(text("mc_missions.tf_allTime").textFormat().color, main ? 0xFF0000u : 0x999999u);
        EXPECT_EQ(text("mc_missions.tf_today").textFormat().color, main ? 0x999999u : 0xFF0000u);
        // The other tab builds its own list; a press on the selected one changes nothing.
        game->run(main ? "press mc_missions.tf_today\nrelease mc_missions.tf_today"
                       : "press mc_missions.tf_allTime\nrelease mc_missions.tf_allTime");
        EXPECT_NE(missions().selectedTab(), c.opens);
        EXPECT_EQ(text("mc_missions.mc_list.tf_mission0").text(), c.otherFirst);
        game->run("tap mc_missions.btn_back\nwait 0.2");
        EXPECT_FALSE(missions().shown());
        EXPECT_TRUE(app().home.homeListenersAttached());
    }
}

TEST_F(MissionsScreenTest, ClaimFliesTheCoinsAndPaysOnceForTwoTapsInOneFrame)
{
    launch(player({}, {}, [](LocalStore& store) { store.write("_ownedCoins", 100); }));
    trustClock();
    EXPECT_TRUE(object("mc_home.mc_missionsNotif").visible());
    game->run("tap mc_home.btn_missions\nwait 0.2");
    EXPECT_EQ(text("mc_missions.mc_list.tf_mission0").text(), "ログインする");
    EXPECT_EQ(text("mc_missions.mc_list.tf_claim0").text(), "受けとる");
    EXPECT_EQ(text("mc_missions.mc_coins.tf_coins").text(), "100");

    DisplayObject& claim = object("mc_missions.mc_list.btn_claim0");
    ASSERT_NE(displayCast<ButtonOnScroll>(&claim), nullptr);
    // The first tap rebuilds the list under the second.
    Point const at = centre(claim);
    touch(at);
    touch(at);
    EXPECT_EQ(app().data._ownedCoins, 105);
    EXPECT_EQ(game->saved("_ownedCoins"), "105");
    EXPECT_EQ(stateOf("_dailyMissions", "0_0_1"), 2);
    EXPECT_EQ(missions().coinsFlying(), MissionsScreen::COINS);
    // The list is rebuilt at once, the claimed row last; nothing is left to claim.
    EXPECT_EQ(text("mc_missions.mc_list.tf_mission4").text(), "ログインする");
    EXPECT_EQ(text("mc_missions.mc_list.tf_progress4").text(), "1 / 1");
    EXPECT_EQ(text("mc_missions.mc_list.tf_claim4").text(), "");
    EXPECT_EQ(text("mc_missions.mc_list.tf_mission0").text(), "動画広告を1回見る");
    EXPECT_EQ(text("mc_missions.mc_list.tf_claim0").text(), "見る");
    EXPECT_EQ(text("mc_missions.mc_list.tf_progress1").text(), "1 / 4");
    // Kept or new, every part of a row sits one row step below the row before.
    double const step = object("mc_missions.mc_list.mc_frame1").y() - object("mc_missions.mc_list.mc_frame0").y();
    EXPECT_GT(step, 150);
    EXPECT_EQ(text("mc_missions.mc_list.tf_progress1").y(), text("mc_missions.mc_list.tf_progress").y() + step);
    EXPECT_EQ(text("mc_missions.mc_list.tf_mission4").y(), text("mc_missions.mc_list.tf_mission").y() + 4 * step);
    EXPECT_FALSE(object("mc_missions.mc_todayNotif").visible());
    EXPECT_FALSE(object("mc_home.mc_missionsNotif").visible());
    // Every touch is taken while the coins fly: the back button cannot be reached.
    EXPECT_TRUE(missions().touchesBlocked());
    EXPECT_NE(game->failure("tap mc_missions.btn_back"), "");
    Container& main = app().screens.main();
    DisplayObject& cover = app().covers.cover();
    EXPECT_GT(main.childIndex(cover), main.childIndex(object("mc_missions")));
    EXPECT_DOUBLE_EQ(cover.alpha(), 0.7);

    // The coins land 1.1 s after their launch, 0.1 s apart, one fifth of the reward each.
    game->advance(1.15);
    EXPECT_EQ(text("mc_missions.mc_coins.tf_coins").text(), "101");
    game->advance(0.2);
    EXPECT_EQ(text("mc_missions.mc_coins.tf_coins").text(), "103");
    game->advance(0.3);
    EXPECT_EQ(missions().coinsFlying(), 0);
    EXPECT_EQ(text("mc_missions.mc_coins.tf_coins").text(), "105");
    EXPECT_EQ(text("mc_home.mc_ownedCoins.tf_coins").text(), "105");
    // Touches work again, and the claim paid exactly once.
    EXPECT_FALSE(missions().touchesBlocked());
    EXPECT_EQ(main.childIndex(cover) + 1, main.childIndex(object("mc_missions")));
    game->run("tap mc_missions.btn_back\nwait 0.2");
    EXPECT_FALSE(missions().shown());
    EXPECT_EQ(app().data._ownedCoins, 105);
}

TEST_F(MissionsScreenTest, ClaimPastTheCoinLimitAlertsAndKeepsTheStep)
{
    launch(player({}, {}, [](LocalStore& store) { store.write("_ownedCoins", 9999999 - 2); }));
    trustClock();
    game->run("tap mc_home.btn_missions\nwait 0.2\ntap mc_missions.mc_list.btn_claim0");
    ASSERT_NE(app().alert.current(), nullptr);
    EXPECT_EQ(app().alert.current()->title, "確認");
    EXPECT_EQ(
        app().alert.current()->message, "コインは9999999枚までしか持てません。所有数を減らしてから受けとってください");
    EXPECT_EQ(missions().coinsFlying(), 0);
    EXPECT_EQ(app().data._ownedCoins, 9999999 - 2);
    EXPECT_EQ(stateOf("_dailyMissions", "0_0_1"), 1);
    EXPECT_EQ(text("mc_missions.mc_list.tf_claim0").text(), "受けとる");
}

TEST_F(MissionsScreenTest, EnglishLabelsInfoTextsAndBackgroundReturn)
{
    launch(player(), "en");
    trustClock();
    game->run("tap mc_home.btn_missions\nwait 0.2");
    EXPECT_EQ(text("mc_missions.tf_title").text(), "Missions");
    EXPECT_EQ(text("mc_missions.tf_today").text(), "Today");
    EXPECT_EQ(text("mc_missions.tf_allTime").text(), "Main");
    EXPECT_EQ(text("mc_missions.tf_info").text(), "");
    EXPECT_EQ(text("mc_missions.mc_list.tf_mission0").text(), "Login");
    EXPECT_EQ(text("mc_missions.mc_list.tf_claim0").text(), "Claim");
    EXPECT_EQ(text("mc_missions.mc_list.tf_claim1").text(), "Watch");
    EXPECT_EQ(text("mc_missions.mc_list.tf_claim2").text(), "Locked");

    game->run("tap mc_missions.btn_info\nwait 0.2");
    EXPECT_TRUE(app().news.panelShown());
    EXPECT_EQ(text("mc_news.tf_title").text(), "Info");
    EXPECT_TRUE(missions().scroll()->paused());
    std::vector<DisplayObject*> const elements = app().news.listElements();
    ASSERT_EQ(elements.size(), 8u);
    EXPECT_TRUE(static_cast<TextField*>(elements[4])->text().starts_with("■Invalid Counts\nWhen an improper"));
    game->run("tap mc_news.btn_back\nwait 0.2");
    EXPECT_FALSE(app().news.panelShown());
    EXPECT_FALSE(missions().scroll()->paused());
    EXPECT_TRUE(missions().shown());

    // Back from the background the screen is closed; the check that follows evaluates again.
    game->run("background 2\nwait 1");
    EXPECT_FALSE(missions().shown());
    EXPECT_TRUE(app().home.homeListenersAttached());
}

// The watch buttons of the video rows: the stand-in's clip closed before or after its reward,
// and the daily limit, which caps the main video mission too.
TEST_F(MissionsScreenTest, VideoRowsCountOnlyVideosWatchedToTheReward)
{
    struct Case {
        char const* name;
        double today; // videos watched to the end today
        double ever;
        bool mainTab;
        std::optional<double> closeAt; // seconds after the tap; none: no clip expected
        bool counted;
    };
    std::vector<Case> const cases {
        {"watched to the end", 0, 0, false, 6.0, true},
        {"closed before the reward", 0, 0, false, 2.0, false},
        {"the main mission, 2 of 6 today", 2, 2, true, 6.0, true},
        {"the main mission, 6 of 6 today", 6, 2, true, std::nullopt, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        game.reset();
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directories(folder.path());
        // The day's own video step claimed already where the day counts some.
        SaveRecord const daily = c.today > 0 ? states({{"0_0_1", 2}, {"0_3_1", 2}}) : states({{"0_0_1", 2}});
        launch(player(daily, {}, loggedInToday([&c](LocalStore& store) {
            store.write("_numWatchVideoAdsToday", c.today);
            store.write("_numWatchVideoAds", c.ever);
        })),
            "en");
        trustClock();
        game->advance(1.5); // the first video loads
        ASSERT_TRUE(app().adverts.rewardedVideoLoaded());
        game->run("tap mc_home.btn_missions\nwait 0.2");
        if (c.mainTab)
            game->run("press mc_missions.tf_allTime\nrelease mc_missions.tf_allTime");
        // Nothing is claimable: the video row comes first.
        EXPECT_EQ(text("mc_missions.mc_list.tf_mission0").text(),
            c.mainTab ? "Watch the video ad 3 times" : "Watch the video ad once");
        EXPECT_EQ(text("mc_missions.mc_list.tf_claim0").text(), "Watch");
        game->run("tap mc_missions.mc_list.btn_claim0");
        if (c.closeAt) {
            EXPECT_TRUE(app().adverts.showingRewardedVideo());
            EXPECT_FALSE(missions().shown()) << "the screens make way for the clip";
            game->advance(*c.closeAt);
            game->run("tap mc_sponsorClip.btn_close\nwait 0.2");
            EXPECT_TRUE(missions().shown());
        } else {
            ASSERT_NE(app().alert.current(), nullptr);
            EXPECT_EQ(app().alert.current()->message,
                "No more video ads are available today. It will be reset at midnight daily.");
            EXPECT_FALSE(app().adverts.showingRewardedVideo());
        }
        double const added = c.counted ? 1 : 0;
        EXPECT_EQ(app().data._numWatchVideoAdsToday, c.today + added);
        EXPECT_EQ(app().data._numWatchVideoAds, c.ever + added);
        EXPECT_EQ(game->saved("_numWatchVideoAds"), numberText(c.ever + added));
        // The rebuilt list shows the new progress: reached rows first, as claimable.
        std::string const progress = c.mainTab ? numberText(c.ever + added) + " / 3" : numberText(added) + " / 1";
        EXPECT_EQ(text("mc_missions.mc_list.tf_progress0").text(), progress);
        EXPECT_EQ(text("mc_missions.mc_list.tf_claim0").text(), c.counted ? "Claim" : "Watch");
    }
}

// A save written by hand: counters as texts, lists or beyond any target, states of every kind and
// keys no table names. The evaluation neither breaks nor pays twice, and every key stays.
TEST_F(MissionsScreenTest, UnsoundSavedValuesThroughTheStore)
{
    SaveRecord main = states({{"0_0_1", 5}, {"0_99_1", 1}, {"0_7_x", 1}});
    SaveRecord achieved;
    achieved.set("_mainMissions", main);
    achieved.set("_dailyMissions", SaveRecord {});
    achieved.set("_futureMissions", states({{"0_0_1", 1}}));
    launch([&achieved](LocalStore& store) {
        player()(store);
        store.write("_achievedMissions", achieved);
        store.write("_numNicknameChanges", 1);
        store.write("_numRandomMatchWinsInNormal", "12"); // a text of a number counts
        store.write("_numLogins", SaveList {SaveValue(3)}); // not a number: 0, kept aside
        store.write("_numRandomMatchWinsInItem", -4);
        store.write("_numRandomMatchWinsInFour", 1e300);
        store.write("_ownedCoins", -50);
    });
    trustClock();
    EXPECT_EQ(app().data._numRandomMatchWinsInNormal, 12);
    EXPECT_EQ(app().data._numLogins, 1) << "the unusable count starts over with today";
    EXPECT_EQ(stateOf("_mainMissions", "0_7_1"), 1);
    EXPECT_EQ(stateOf("_mainMissions", "0_9_1"), 1);
    EXPECT_EQ(stateOf("_mainMissions", "0_8_1"), 0);
    game->run("tap mc_home.btn_missions\nwait 0.2\npress mc_missions.tf_allTime\nrelease mc_missions.tf_allTime");
    // The claimed nickname step (state 5) is done; the reached win steps come first.
    for (int i = 0; i < 3; ++i)
        game->run("tap mc_missions.mc_list.btn_claim0\nwait 1.7");
    EXPECT_EQ(app().data._ownedCoins, 30) << "a negative balance counts as 0";
    EXPECT_EQ(stateOf("_mainMissions", "0_0_1"), 5);
    std::string const saved = game->saved("_achievedMissions");
    for (char const* key : {"0_99_1", "0_7_x", "_futureMissions", "\"0_0_1\":5"})
        EXPECT_NE(saved.find(key), std::string::npos) << key << " in " << saved;
}

// Launches on one save folder with --start-time: the last second of a day, the first of the
// next, and later that day.
TEST_F(MissionsScreenTest, DayChangesAcrossLaunches)
{
    int const offset = launchTime().utcOffsetMinutes();
    std::int64_t const localMs = SHELL_START_MS + offset * 60000LL;
    std::int64_t const midnight = (localMs / DAY_MS + 1) * DAY_MS - offset * 60000LL;
    auto at = [](std::int64_t ms) {
        return std::vector<std::string> {"--start-time", DateTime::localAt(ms).toIsoText()};
    };

    launch(player({}, {}, [](LocalStore& store) { store.write("_numRandomMatchesToday", 4); }), "ja",
        at(midnight - 30000));
    trustClock();
    // The first evaluation ever starts the day: the counters of an earlier run do not carry over.
    EXPECT_EQ(app().data._numRandomMatchesToday, 0);
    app().data.setAndStore(app().data._numRandomMatchesToday, 5);
    missions().updateMissions();
    EXPECT_EQ(stateOf("_dailyMissions", "0_1_1"), 1);
    EXPECT_EQ(app().data._numLogins, 1);
    game.reset();

    launch(nullptr, "ja", at(midnight + 30000));
    trustClock();
    EXPECT_EQ(app().data._numLogins, 2);
    EXPECT_EQ(app().data._numRandomMatchesToday, 0);
    EXPECT_EQ(stateOf("_dailyMissions", "0_1_1"), 0);
    EXPECT_EQ(stateOf("_dailyMissions", "0_0_1"), 1);
    EXPECT_EQ(game->saved("_loginToday"), "1");
    game.reset();

    launch(nullptr, "ja", at(midnight + 8 * 3600000LL));
    trustClock();
    EXPECT_EQ(app().data._numLogins, 2);
    EXPECT_EQ(stateOf("_dailyMissions", "0_0_1"), 1);
}

} // namespace
} // namespace vexlo
