// The transition and error covers, the sound rule and the queued native alerts, on a running
// game's main display list.

#include "FullDiskVfs.h"
#include "ShellTestSupport.h"
#include "app/Covers.h"
#include "app/NativeAlert.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "progression/SettingsScreen.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using testing::ShellGame;
using testing::ShellOptions;

// Each test starts on the home screen with the launch splash over, so the cover is down until the
// test shows it.
class CoversTest : public ::testing::Test {
protected:
    CoversTest() { game.reachHome(); }

    App& app() { return *game.app; }
    // The last child of this container is the one drawn on top, which is why the tests compare
    // child indexes with numChildren() - 1.
    Container& main() { return app().screens.main(); }

    ShellGame game;
};

// A part of the game's title when the title is on top of what the player sees (on top of the
// screens, or on the cover on top of them), nullptr otherwise.
TextField* splashTitle(App& app, char const* part)
{
    // The title is looked up from the topmost child. When that child is the cover, the search
    // moves to the title inside it, and a cover without one ends in nullptr at the name check. A
    // title buried under another child does not count.
    Container& main = app.screens.main();
    if (main.numChildren() == 0)
        return nullptr;
    DisplayObject* top = &main.childAt(main.numChildren() - 1);
    if (app.covers.coverShown() && top == &app.covers.cover())
        top = app.covers.cover().child(Covers::SPLASH_TITLE_NAME);
    auto* title = displayCast<Container>(top);
    if (!title || title->name() != Covers::SPLASH_TITLE_NAME)
        return nullptr;
    return displayCast<TextField>(title->child(part));
}

TEST(SplashTitleTest, FromTheLaunchUntilTheSplashLiftsAndOnNoLaterCover)
{
    struct Case {
        char const* lang;
        char const* subtitle;
    };
    for (Case const c : {Case {"ja", "数字当てバトル"}, Case {"en", "Number guessing battle"}}) {
        SCOPED_TRACE(c.lang);
        ShellOptions options;
        options.lang = c.lang;
        options.seed = [](LocalStore& store) { store.write("_playCount", 1); };
        ShellGame game(options);
        App& app = *game.app;
        ASSERT_TRUE(splashTitle(app, "tf_title")) << "over the screens from the launch on";
        EXPECT_EQ(splashTitle(app, "tf_title")->text(), "Vexlo");
        EXPECT_EQ(splashTitle(app, "tf_subtitle")->text(), c.subtitle);

        // The steps add up to the splash's timeline: at 1.01 s the title has moved onto the cover,
        // at 3.96 s it is still there, and at 4.06 s cover and title are both gone.
        game.advance(1.01);
        ASSERT_TRUE(app.covers.coverShown());
        ASSERT_TRUE(splashTitle(app, "tf_title")) << "on the cover once the cover is the splash";
        // Two steps up, because the text's parent is the title container and that container's
        // parent is the cover.
        EXPECT_EQ(splashTitle(app, "tf_title")->parent()->parent(), &app.covers.cover());
        EXPECT_TRUE(app.covers.splashTitleShown());
        game.advance(2.95);
        EXPECT_TRUE(app.covers.splashTitleShown());

        game.advance(0.1);
        EXPECT_FALSE(app.covers.coverShown());
        EXPECT_FALSE(app.covers.splashTitleShown());
        EXPECT_EQ(app.covers.cover().child(Covers::SPLASH_TITLE_NAME), nullptr) << "gone with the splash";

        // A later transition uses the plain cover, and asking for the title again changes nothing.
        app.covers.showSplashTitle();
        // The title was asked for just before this show, so a request that was merely put off
        // would surface on this cover.
        app.covers.showCover(-1, 0.5);
        game.advance(0.2);
        EXPECT_TRUE(app.covers.coverShown());
        EXPECT_EQ(app.covers.cover().child(Covers::SPLASH_TITLE_NAME), nullptr);
        EXPECT_FALSE(app.covers.splashTitleShown());
        EXPECT_EQ(app.screens.main().child(Covers::SPLASH_TITLE_NAME), nullptr);
    }
}

TEST_F(CoversTest, AFadeInRunsItsActionAtTheEndAndAShowWithoutFadeRunsNone)
{
    int actions = 0;
    // The arguments are the child index, the fade's seconds, the action at its end and the final
    // opacity. Halfway through, at 0.25 of 0.5 s, the opacity is half of 0.7, which is 0.35.
    app().covers.showCover(
        -1, 0.5, [&] { ++actions; }, 0.7);
    ASSERT_TRUE(app().covers.coverShown());
    EXPECT_EQ(main().childIndex(app().covers.cover()), main().numChildren() - 1) << "-1 is the top";
    game.advance(0.25);
    EXPECT_NEAR(app().covers.cover().alpha(), 0.35, 0.02) << "linear from 0 to the given opacity";
    EXPECT_EQ(actions, 0);
    // This brings the total to 0.55 s, just past the end of the fade, so the action has run and
    // the opacity rests on exactly 0.7.
    game.advance(0.3);
    EXPECT_DOUBLE_EQ(app().covers.cover().alpha(), 0.7);
    EXPECT_EQ(actions, 1);

    // A fade of 0 drops the action instead of running it at once, so a caller that needs the
    // action must give a fade. The opacity left out falls back to 1, not to the 0.7 of the last
    // show.
    app().covers.showCover(3, 0, [&] { ++actions; });
    game.advance(1);
    EXPECT_EQ(actions, 1) << "no fade, no action";
    EXPECT_EQ(main().childIndex(app().covers.cover()), 3);
    EXPECT_DOUBLE_EQ(app().covers.cover().alpha(), 1);
}

TEST_F(CoversTest, AFadeOutDetachesThenActsAndAHiddenCoverIgnoresTheHide)
{
    int actions = 0;
    // With no cover up the action is dropped, not delayed: a full second later it still has not
    // run.
    app().covers.hideCover(0.5, [&] { ++actions; });
    game.advance(1);
    EXPECT_EQ(actions, 0) << "nothing to hide, nothing done";

    // Shown at 0.4 on purpose. The fade out starts from 1, so half of it gives 0.5, where a fade
    // from the current opacity would give 0.2.
    app().covers.showCover(-1, 0, {}, 0.4);
    app().covers.hideCover(0.5, [&] {
        ++actions;
        EXPECT_FALSE(app().covers.coverShown()) << "detached before the action runs";
    });
    game.advance(0.25);
    EXPECT_NEAR(app().covers.cover().alpha(), 0.5, 0.02) << "from 1, whatever it was";
    game.advance(0.3);
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(app().covers.coverShown());
}

TEST_F(CoversTest, AShowDuringAFadeOutWinsOverTheFadesLateEnd)
{
    bool hidden = false;
    // The hide is 0.2 s into its 0.5 s when the second show arrives. The full second that follows
    // runs past the moment the fade would have ended, so a fade that was not cancelled would
    // detach the new cover and set the flag.
    app().covers.showCover();
    app().covers.hideCover(0.5, [&] { hidden = true; });
    game.advance(0.2);
    app().covers.showCover(-1, 0, {}, 1);
    game.advance(1);
    EXPECT_FALSE(hidden);
    EXPECT_TRUE(app().covers.coverShown());
    EXPECT_DOUBLE_EQ(app().covers.cover().alpha(), 1);
}

TEST_F(CoversTest, TheCoverSwallowsTouchesAndShowsTheRuleModesPicture)
{
    app().covers.showCover(-1, 0, {}, 0.7);
    // The script's tap is expected to fail, and its message must name the cover as the object in
    // the way.
    EXPECT_NE(game.failure("tap mc_home.btn_config\n").find("covered by \"mc_main.mc_cover\""), std::string::npos);
    app().covers.setCoverMode(RuleMode::Four);
    Container& cover = app().covers.cover();
    // The cover holds one picture for each look and shows just the one that fits the rule mode, so
    // the other two must be switched off.
    EXPECT_FALSE(cover.require("bitmap").visible());
    EXPECT_FALSE(cover.require("bitmap2").visible());
    EXPECT_TRUE(cover.require("bitmap3").visible());
    // The stage is 640 by 1136. Margins of 106 at the left and right and 125 above and below give
    // 640 + 212 = 852 and 1136 + 250 = 1386.
    Rect const box = cover.boundsIn(nullptr);
    EXPECT_EQ(box, (Rect {-106, -125, 852, 1386})) << "the stage and the window's margins";
}

TEST_F(CoversTest, TheErrorSitsOverEverythingOnItsDimLayerUntilHidden)
{
    app().covers.showCover();
    app().covers.showOfflineError();
    TextField& text = app().screens.errorText();
    EXPECT_TRUE(text.visible());
    EXPECT_EQ(text.text(), "必要なデータを読み込めません\n通信状況を確認のうえ\n再度お試しください");
    // The normal cover is already up, so being last shows that the error text goes above it too,
    // with its dim layer right beneath.
    EXPECT_EQ(main().childIndex(text), main().numChildren() - 1);
    EXPECT_EQ(main().childIndex(app().covers.errorCover()), main().childIndex(text) - 1) << "directly below the text";
    EXPECT_DOUBLE_EQ(app().covers.errorCover().require("bitmap").alpha(), 0.5);

    // A second error while one is showing replaces the text and must keep the dim layer directly
    // under it.
    app().covers.showError("もう一度");
    EXPECT_EQ(text.text(), "もう一度");
    EXPECT_EQ(main().childIndex(app().covers.errorCover()), main().childIndex(text) - 1) << "attached once";

    app().covers.hideError();
    EXPECT_FALSE(text.visible());
    EXPECT_FALSE(app().covers.errorShown());
}

TEST(SoundTest, NothingIsHeardWithTheSoundOffAndEveryEffectLoadsByItsName)
{
    ShellGame game({.withSounds = true});
    App& app = *game.app;
    app.sound.playSE(SoundEffects::_victorySE, 0.5);
    // The field is set directly, without storing it, so the sound rule has to read the current
    // value at the moment of each play.
    app.data._soundOn = false;
    app.sound.playSE(SoundEffects::_clickSE);
    app.data._soundOn = true;
    for (char const* name : {SoundEffects::_coinSE, SoundEffects::_confettiSE, SoundEffects::_whistleSE,
             SoundEffects::_twistSE, SoundEffects::_prizeSE, SoundEffects::_countDownSE, SoundEffects::_clickSE})
        app.sound.playSE(name);
    auto const& played = game.audio().played();
    // One victory sound and the seven of the loop make eight. A click that slipped past the sound
    // setting would make nine and would stand at index 1, where the coin is expected.
    ASSERT_EQ(played.size(), 8u);
    EXPECT_EQ(played[0].name, "VictorySE");
    EXPECT_DOUBLE_EQ(played[0].volume, 0.5);
    EXPECT_EQ(played[1].name, "CoinSE") << "the click with the sound off was not played";
    EXPECT_DOUBLE_EQ(played[1].volume, 1);

    // A game whose sound files are missing plays on in silence.
    ShellGame silent;
    // Nothing is expected of the result here; the test passes if the call returns without an
    // exception.
    silent.app->sound.playSE(SoundEffects::_clickSE);
}

TEST(NativeAlertTest, AlertsQueueAndEachCallbackRunsAfterItsOwnIsClosed)
{
    ShellGame game;
    game.reachHome();
    App& app = *game.app;
    std::vector<std::string> events;
    app.alert.show("一", "最初", "とじる", [&] {
        events.push_back("first closed");
        EXPECT_EQ(app.stage.child(NativeAlert::OVERLAY_NAME), nullptr) << "its overlay is gone";
    });
    app.alert.show("二", "次", "OK", [&] { events.push_back("second closed"); });
    // The count includes the alert on display, so one shown and one waiting make 2.
    EXPECT_EQ(app.alert.pending(), 2u);
    EXPECT_EQ(app.stage.requireAs<TextField>("mc_nativeAlert.panel.tf_title").text(), "一");
    EXPECT_NE(game.failure("tap mc_home.btn_config\n").find("covered by"), std::string::npos)
        << "the alert swallows touches";

    // Closing runs the first callback while no overlay exists and then brings up the second alert,
    // with no time having to pass in between.
    game.run("tap mc_nativeAlert.panel.btn_close\n");
    EXPECT_EQ(events, std::vector<std::string> {"first closed"});
    EXPECT_EQ(app.stage.requireAs<TextField>("mc_nativeAlert.panel.tf_title").text(), "二");
    EXPECT_EQ(app.stage.requireAs<TextField>("mc_nativeAlert.panel.tf_button").text(), "OK");
    game.run("tap mc_nativeAlert.panel.btn_close\n");
    EXPECT_EQ(events, (std::vector<std::string> {"first closed", "second closed"}));
    EXPECT_EQ(app.stage.child(NativeAlert::OVERLAY_NAME), nullptr);
    // With the queue empty the button that was covered before can be tapped again.
    game.run("tap mc_home.btn_config\n");
}

// The game on a disk too full to save: it starts from the intact save, plays on, tells the
// player once per episode, and writes what it kept as soon as there is room.
TEST(NativeAlertTest, AGameOnAFullDiskStartsPlaysOnAndSaysOnceThatItCouldNotSave)
{
    struct Case {
        char const* lang;
        char const* title;
    };
    Case const cases[] = {{"ja", "保存できませんでした"}, {"en", "Could not save"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.lang);
        // Declared before the folder and the games, so it is destroyed after them and is still
        // there for their last writes.
        testing::FullDiskVfs disk;
        testing::TempFolder folder;
        {
            // The save of an earlier launch.
            ShellGame earlier({.lang = c.lang}, &folder);
            earlier.reachHome();
            earlier.app->data.setAndStore(earlier.app->data._playCount, 3);
            earlier.app->data.setAndStore(earlier.app->data._ownedCoins, 120);
            // The flush has to succeed while there is still room, as the second game must find a
            // complete save on the disk.
            ASSERT_TRUE(earlier.app->data.flush());
        }
        disk.setFull(true);
        {
            ShellGame game({.lang = c.lang}, &folder);
            App& app = *game.app;
            EXPECT_EQ(app.data._ownedCoins, 120) << "the intact save was read";
            game.reachHome();
            EXPECT_EQ(app.alert.current(), nullptr) << "nothing needed saving yet";

            // Switching the sound off asks for a save, which the full disk refuses. The setting
            // still holds in memory, and the refusal is what raises the alert.
            game.run("tap mc_home.btn_config\ntap mc_config.btn_soundOff\n");
            EXPECT_FALSE(app.data._soundOn) << "the game goes on with what it holds";
            EXPECT_GT(disk.refusedWrites(), 0);
            game.advance(0.1);
            ASSERT_NE(app.alert.current(), nullptr);
            EXPECT_EQ(app.stage.requireAs<TextField>("mc_nativeAlert.panel.tf_title").text(), c.title);
            // Two more refused saves in the same episode must not raise a second alert. The order,
            // on and then off, leaves the sound off, which is the value looked for on the disk at
            // the end.
            game.run("tap mc_nativeAlert.panel.btn_close\ntap mc_config.btn_soundOn\ntap mc_config.btn_soundOff\n");
            game.advance(0.1);
            EXPECT_EQ(app.alert.current(), nullptr) << "one alert for a disk that stays full";

            disk.setFull(false);
            // One change is enough to write everything kept back: the store has nothing pending
            // afterwards, although the sound setting was refused earlier.
            game.run("tap mc_config.btn_emoteOff\n");
            EXPECT_EQ(app.store->pendingCount(), 0u);
            game.advance(0.1);
            EXPECT_EQ(app.alert.current(), nullptr);
        }
        // Opened after the block has destroyed the game, so these values come from the folder and
        // not from the game's memory. The 120 coins of the first game must have survived the
        // refused writes.
        LocalStore store(folder.path());
        EXPECT_EQ(store.read("_soundOn"), SaveValue(false)) << "kept while the disk was full";
        EXPECT_EQ(store.read("_emoteSetting"), SaveValue("off"));
        EXPECT_EQ(store.read("_ownedCoins"), SaveValue(120));
    }
}

// A launch that has to save at once on a full disk (a first launch, a save without its install
// date): the game starts, and the alert comes once the game takes touches, and closes.
TEST(NativeAlertTest, ASaveRefusedDuringTheLaunchIsToldOnceTheGameTakesTouches)
{
    // The first launch starts from an empty folder. The old save has a play count but no install
    // date, so either way the launch itself has something to write.
    for (bool const firstLaunch : {true, false}) {
        SCOPED_TRACE(firstLaunch ? "first launch" : "old save");
        testing::FullDiskVfs disk;
        testing::TempFolder folder;
        if (!firstLaunch) {
            LocalStore store(folder.path());
            store.write("_playCount", 3);
            ASSERT_TRUE(store.flush());
        }
        disk.setFull(true);
        {
            ShellGame game({}, &folder);
            App& app = *game.app;
            // The refusal is already known once the game is constructed, but the alert has to wait
            // until the home screen is reached.
            EXPECT_TRUE(app.data.saveFailing());
            game.advance(0.5);
            EXPECT_EQ(app.alert.current(), nullptr) << "not before the launch is done";
            game.reachHome();
            ASSERT_NE(app.alert.current(), nullptr);
            EXPECT_EQ(app.alert.current()->title, "保存できませんでした");
            // Whatever was refused during the launch is told in one alert.
            EXPECT_EQ(app.alert.pending(), 1u);
            // The second tap works only if closing removed the overlay, so it shows that an alert
            // raised this early does not block the game.
            game.run("tap mc_nativeAlert.panel.btn_close\ntap mc_home.btn_config\n");
            EXPECT_TRUE(app.settings.configShown());
            disk.setFull(false);
            game.run("tap mc_config.btn_soundOff\n");
            EXPECT_EQ(app.store->pendingCount(), 0u);
        }
        // The install date was not touched again after the launch, so finding it here means the
        // refused value was kept and went out with the sound setting.
        LocalStore store(folder.path());
        EXPECT_EQ(store.read("_soundOn"), SaveValue(false));
        EXPECT_TRUE(store.read("_installDate")) << "written with the first save that found room";
    }
}

} // namespace
} // namespace vexlo
