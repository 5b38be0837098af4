// The launch: its order and timing on the virtual clock, the first launch, the interrupted
// match penalty, the diagnostic tap and saves from older or damaged installations.

#include "game/StartUp.h"

#include "ShellTestSupport.h"
#include "app/Covers.h"
#include "app/NativeAlert.h"
#include "app/Screens.h"
#include "progression/HelpScreen.h"
#include "progression/HomeScreen.h"
#include "progression/SettingsScreen.h"
#include "runtime/Stage.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using testing::record;
using testing::ShellGame;
using testing::ShellOptions;
using testing::triple;

// A seed for launches that should go straight to the home: with a play count of 0 the help opens
// instead. The count is captured by value, so the returned function can be called later.
std::function<void(LocalStore&)> playedBefore(double matches = 1)
{
    return [matches](LocalStore& store) { store.write("_playCount", matches); };
}

// The middle of the object's box in the coordinates the stage's pointer calls take. A box at x 100
// with width 40 gives 120.
Point centreOf(DisplayObject const& object)
{
    Rect const box = object.boundsIn(nullptr);
    return {box.x + box.width / 2, box.y + box.height / 2};
}

TEST(StartUpTest, InitAppRunsOneSecondAfterTheLaunchAndTheSplashLiftsThreeSecondsLater)
{
    // The seed fills the store before the launch reads it, so the count is already in app.data
    // below.
    ShellGame game({.seed = playedBefore()});
    App& app = *game.app;
    // The launch script has built every screen, all hidden, and loaded the store.
    for (char const* name : Screens::NAMES)
        EXPECT_FALSE(app.screens.screen(name).visible()) << name;
    EXPECT_FALSE(app.screens.errorText().visible());
    EXPECT_EQ(app.data._playCount, 1);
    EXPECT_FALSE(app.startUp.initAppDone());

    // The two steps enclose the one-second mark: the clock stands at 0.99 here and at 1.01 after
    // the next advance.
    game.advance(0.99);
    EXPECT_FALSE(app.startUp.initAppDone());
    EXPECT_FALSE(app.covers.coverShown());
    game.advance(0.02);
    ASSERT_TRUE(app.startUp.initAppDone());
    EXPECT_TRUE(app.covers.coverShown()) << "the splash";
    EXPECT_TRUE(app.screens.home().visible()) << "the home is built under the splash";
    // The last child is drawn on top and is hit first, so the cover must hold the highest index to
    // hide the home.
    EXPECT_EQ(app.screens.main().childIndex(app.covers.cover()), app.screens.main().numChildren() - 1);

    // The splash is due to go at 1 + 3 = 4 seconds. This step ends at 1.01 + 2.98 = 3.99, the next
    // at 4.03.
    game.advance(2.98);
    EXPECT_TRUE(app.covers.coverShown());
    game.advance(0.04);
    EXPECT_FALSE(app.covers.coverShown()) << "taken away at once three seconds after initApp";
    EXPECT_TRUE(app.home.homeListenersAttached());
}

TEST(StartUpTest, TouchesDuringTheSplashReachNothing)
{
    ShellGame game({.seed = playedBefore()});
    App& app = *game.app;
    // Between the start of the splash at 1 second and its end at 4, so the home is already built
    // underneath.
    game.advance(2);
    DisplayObject& config = app.screens.home().require("btn_config");
    Point const at = centreOf(config);
    EXPECT_EQ(app.stage.hitTarget(at), &app.covers.cover());
    app.stage.pointerDown({at, 0});
    app.stage.pointerUp({at, 0});
    // Leaves time for a delayed reaction to the touch, so that a late opening of the settings
    // would be noticed too.
    game.advance(0.1);
    EXPECT_FALSE(app.settings.configShown());

    // Brings the clock to 4.1 seconds, just past the splash. The point is used again unchanged, so
    // the cover is the only thing that differs.
    game.advance(2);
    app.stage.pointerDown({at, 0});
    app.stage.pointerUp({at, 0});
    EXPECT_TRUE(app.settings.configShown()) << "the same touch after the splash opens the settings";
}

TEST(StartUpTest, EveryLaunchBeforeTheFirstMatchShowsTheHelpOverTheReducedHome)
{
    testing::TempFolder folder;
    // Both launches share the folder, so the second starts from what the first one saved. Closing
    // the help must not count as a match played.
    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE(launch);
        // Lives inside the loop, so the first game is gone before the second opens the same
        // folder.
        ShellGame game({}, &folder);
        game.advance(1.1);
        EXPECT_TRUE(game.app->help.helpShown());
        EXPECT_TRUE(game.app->screens.screen("mc_help").visible());
        EXPECT_FALSE(game.app->screens.home().visible());
        EXPECT_FALSE(game.app->home.homeListenersAttached());
        // At 4.6 seconds the splash is gone; before that the tap would meet the cover instead of
        // the help's button.
        game.advance(3.5);
        game.run("tap mc_help.btn_back\n");
        EXPECT_TRUE(game.app->screens.home().visible());
        EXPECT_FALSE(game.app->screens.home().require("btn_shop").visible()) << "the reduced home";
        EXPECT_TRUE(game.app->home.homeListenersAttached());
    }
}

// One save left behind in the middle of a random match, and what the next launch must make of it.
struct ForcedExitCase {
    char const* lang;
    char const* ruleMode;
    std::optional<double> rating; // none: never stored
    // In the order wins, losses, draws.
    std::vector<double> record; // the season's record before
    // Twenty less than before, but never below zero: 1510 becomes 1490 and 15 becomes 0. A rating
    // never stored starts from 1500 and becomes 1480.
    double expectedRating;
    std::vector<double> expectedRecord;
    char const* alertTitle;
    char const* alertMessage;
    char const* alertButton;
};

TEST(StartUpTest, AnInterruptedRandomMatchCostsTwentyPointsAndALossWithAnAlert)
{
    ForcedExitCase const cases[] = {
        {"ja", "itemMode", 1510, {4, 2, 1}, 1490, {4, 3, 1}, "確認",
            "前回ランダムマッチ中にアプリを終了したため試合放棄となりました。\nレート: 1510 → 1490", "とじる"},
        {"en", "normalMode", 15, {0, 0, 0}, 0, {0, 1, 0}, "Alert",
            "Your Rating got down for terminating app during Random Match last time.\nRating: 15 → 0", "Close"},
        // A short triple from an old save: the missing loss counts as 0.
        {"ja", "fourMode", std::nullopt, {2}, 1480, {2, 1, 0}, "確認",
            "前回ランダムマッチ中にアプリを終了したため試合放棄となりました。\nレート: 1500 → 1480", "とじる"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.ruleMode);
        // Ratings and records are kept per rule mode under keys that end in the mode's suffix, so
        // the penalty must reach the mode of the interrupted match.
        std::string const suffix(ruleModeSuffix(*parseRuleMode(c.ruleMode)));
        ShellGame game({.lang = c.lang, .seed = [&](LocalStore& store) {
                            store.write("_playCount", 5);
                            store.write("_duringRandomMatch", true);
                            store.write("_ruleMode", c.ruleMode);
                            store.write("_watchedItemModeHelp", true);
                            store.write("_watchedFourModeHelp", true);
                            // Without a rating the key is not written at all, which is different
                            // from storing 0.
                            if (c.rating)
                                store.write("_rating" + suffix, record("season15", *c.rating));
                            // Keeps the length the case gives: {2} is stored as a list of one
                            // number, and the launch must still arrive at {2, 1, 0}.
                            SaveList before;
                            for (double n : c.record)
                                before.push_back(n);
                            store.write("_record" + suffix, record("season15", before));
                        }});
        App& app = *game.app;
        game.advance(1.1);
        // Cleared both in memory and in the save; a flag left set would charge the same match
        // again at the next launch.
        EXPECT_FALSE(app.data._duringRandomMatch);
        EXPECT_EQ(game.saved("_duringRandomMatch"), "false");
        EXPECT_EQ(*app.data.rating(*parseRuleMode(c.ruleMode)).find("season15"), c.expectedRating);
        EXPECT_EQ(*app.data.record(*parseRuleMode(c.ruleMode)).find("season15"), c.expectedRecord);
        // Nothing may wait for a later flush, or quitting while the alert is open could lose the
        // penalty.
        EXPECT_EQ(app.store->pendingCount(), 0u) << "stored and flushed at once";
        ASSERT_NE(app.alert.current(), nullptr);
        EXPECT_EQ(app.alert.current()->title, c.alertTitle);
        EXPECT_EQ(app.alert.current()->message, c.alertMessage);
        EXPECT_EQ(app.alert.current()->button, c.alertButton);
        // The alert is also looked up on the stage, to show that its text is really displayed and
        // not only held in app.alert.
        auto const& shownMessage = app.stage.requireAs<TextField>("mc_nativeAlert.panel.tf_message");
        EXPECT_EQ(shownMessage.text(), c.alertMessage);

        // The alert stays over the home until its button is pressed.
        game.advance(3.5);
        // The splash is gone by now, at 4.6 seconds, so the backdrop of the alert is what must
        // stop the tap. The failure text names the object in the way.
        EXPECT_NE(
            game.failure("tap mc_home.btn_config\n").find("covered by \"mc_nativeAlert.backdrop\""), std::string::npos);
        game.run("tap mc_nativeAlert.panel.btn_close\n");
        EXPECT_EQ(app.alert.current(), nullptr);
        // The same tap that failed above goes through once the alert is closed.
        game.run("tap mc_home.btn_config\n");
    }
}

TEST(StartUpTest, TheThirteenthTouchOnTheVersionShowsTheForcedCpuCountUntilTheNextLaunch)
{
    testing::TempFolder folder;
    {
        ShellGame game({.seed =
                               [](LocalStore& store) {
                                   store.write("_playCount", 2);
                                   store.write("_forcedCpuMatchCount", 4);
                               }},
            &folder);
        game.advance(4.5);
        auto const& version = game.app->screens.home().requireAs<TextField>("tf_version");
        // Twelve complete touches must change nothing; the count has to reach thirteen.
        for (int touch = 1; touch <= 12; ++touch)
            game.run("press mc_home.tf_version\nrelease mc_home.tf_version\n");
        EXPECT_EQ(version.text(), "v.0.1.0");
        EXPECT_FALSE(game.app->_testInfoShown);
        // The thirteenth acts on the press, before any release.
        game.run("press mc_home.tf_version\n");
        EXPECT_EQ(version.text(), "4");
        EXPECT_TRUE(game.app->_testInfoShown);
        // The release still succeeds; the press after it is the one refused, because nothing on
        // the field listens any more.
        EXPECT_NE(game.failure("release mc_home.tf_version\npress mc_home.tf_version\n").find("cannot take touches"),
            std::string::npos)
            << "the handler is gone after the thirteenth";
        EXPECT_EQ(game.app->startUp._tapCount, 13);

        // The field shows the value at the time of the showing: the changed count appears only
        // after showHome runs again.
        game.app->data._forcedCpuMatchCount = 5;
        game.app->home.showHome();
        EXPECT_EQ(version.text(), "5") << "every showing of the home writes it again";
    }
    // The first game ended with the block above, and this one reads its folder. The count is still
    // saved, but the switch to showing it is not, so the version text is back.
    ShellGame again({}, &folder);
    again.advance(4.5);
    EXPECT_EQ(again.app->screens.home().requireAs<TextField>("tf_version").text(), "v.0.1.0");
}

// A save of an older version (seasons up to 12 only), with keys missing and keys of the wrong
// type, starts normally: the defaults fill in, and the seasons since are back-filled.
TEST(StartUpTest, ASaveFromAnOlderOrDamagedInstallationStartsNormally)
{
    ShellGame game({.lang = "en", .seed = [](LocalStore& store) {
                        SaveRecord ratings;
                        SaveRecord records;
                        for (int season = 1; season <= 12; ++season) {
                            // Season 12 gets 1512 and so on, so no stored rating equals the
                            // default of 1500 and kept values can be told from filled-in ones.
                            ratings.set("season" + std::to_string(season), 1500 + season);
                            records.set("season" + std::to_string(season), triple(season, 1, 0));
                        }
                        store.write("_rating", ratings);
                        store.write("_record", records);
                        store.write("_playCount", 3);
                        // A number where a mode name belongs; the next two lines put text where a
                        // number and a boolean belong.
                        store.write("_ruleMode", 42);
                        store.write("_ownedCoins", "many");
                        store.write("_soundOn", "yes");
                        store.write("_numCrowns", SaveList {});
                    }});
    App& app = *game.app;
    game.advance(4.5);
    // The valid _playCount of 3 is still honoured beside the damaged keys: one bad value does not
    // discard the rest of the save.
    EXPECT_FALSE(app.help.helpShown());
    EXPECT_TRUE(app.screens.home().visible());
    EXPECT_TRUE(app.home.homeListenersAttached());
    EXPECT_EQ(ruleModeName(app.data._ruleMode), "normalMode");
    EXPECT_EQ(app.data._ownedCoins, 0);
    EXPECT_TRUE(app.data._soundOn);
    for (char const* mode : {"normalMode", "itemMode", "fourMode"}) {
        // The save ends at season 12, so 13 to 15 must be added. This holds for all three modes,
        // although the seed wrote only _rating and _record.
        for (int season = 13; season <= 15; ++season) {
            std::string const key = "season" + std::to_string(season);
            // find returns null for a missing season, so this must be fatal before the next lines
            // use the result.
            ASSERT_NE(app.data.rating(*parseRuleMode(mode)).find(key), nullptr) << mode << " " << key;
            EXPECT_EQ(*app.data.rating(*parseRuleMode(mode)).find(key), 1500);
            EXPECT_EQ(*app.data.record(*parseRuleMode(mode)).find(key), (Triple {0, 0, 0}));
        }
    }
    EXPECT_EQ(*app.data.rating(RuleMode::Normal).find("season12"), 1512) << "what was there stays";
    EXPECT_NE(game.saved("_rating").find("season15"), std::string::npos) << "the back-fill is saved";
    auto const& home = app.screens.home();
    // The home shows the current season 15, which was just filled in, and not the 1512 of the last
    // season played.
    EXPECT_EQ(home.requireAs<TextField>("tf_rate").text(), "Rating: 1500");
    EXPECT_EQ(home.requireAs<TextField>("tf_history").text(), "0W 0L 0D");
    EXPECT_EQ(home.requireAs<TextField>("mc_ownedCoins.tf_coins").text(), "0");
    // Opening and closing the settings shows that the screens still respond after such a start.
    game.run("tap mc_home.btn_config\ntap mc_config.btn_back\n");
}

TEST(StartUpTest, StageModeFollowsTheScreensProportions)
{
    struct Case {
        double shorter;
        double longer;
        char const* mode;
    };
    // The ratio of longer to shorter side decides. 1775 / 1000 = 1.775 still gives iPhone5+, while
    // 1.774 falls to iPhone4-. Further down, 2388 / 1668 is about 1.43 for iPadPro11, 2048 / 1536
    // about 1.33 for iPad, and 1.299 gives Mac. A size of 0 by 0 has no ratio and must also give
    // Mac.
    Case const cases[] = {
        {1170, 2532, "iPhone5+"},
        {1000, 1775, "iPhone5+"},
        {1000, 1774, "iPhone4-"},
        {640, 960, "iPhone4-"},
        {1668, 2388, "iPadPro11"},
        {1536, 2048, "iPad"},
        {1000, 1299, "Mac"},
        {0, 0, "Mac"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(App::getStageMode(c.shorter, c.longer), c.mode) << c.shorter << " x " << c.longer;
}

} // namespace
} // namespace vexlo
