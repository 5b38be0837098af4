// The home: the mode panels' slide with its positions and easing, the rule mode it saves, the
// one-time help of Item and 4-Digit Mode, the reduced home before the first match, the
// player's lines in both languages, and exactly one set of listeners.

#include "progression/HomeScreen.h"

#include "ShellTestSupport.h"
#include "app/Covers.h"
#include "app/Screens.h"
#include "progression/HelpScreen.h"
#include "progression/SettingsScreen.h"
#include "runtime/Shape.h"

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using testing::ShellGame;
using testing::ShellOptions;

// Drives the home screen through a ShellGame, which runs scripted taps and waits, then checks
// panel positions, label texts, saved values and the listener count. HomeTest and EnglishHomeTest
// start from a store seeded by veteran(), so neither the reduced home nor a first-switch help gets
// in the way; the tests of those two cases seed their own state. In the fixture tests a value
// written straight into app().data is followed by showHome() or a mode switch before the labels
// are read. The layout test measures drawn text instead of comparing fixed coordinates, and the
// last test checks the win rate without a screen.
std::function<void(LocalStore&)> veteran()
{
    return [](LocalStore& store) {
        // Any count above zero brings the full home; with none, the buttons and labels listed in
        // the reduced-home test stay hidden.
        store.write("_playCount", 4);
        // Without these two flags the first switch into either mode would open its help, which
        // takes the home's listeners away in the middle of a script.
        store.write("_watchedItemModeHelp", true);
        store.write("_watchedFourModeHelp", true);
    };
}

class HomeTest : public ::testing::Test {
protected:
    // A derived fixture passes its own options here, because the game is built and brought to the
    // home before the derived constructor's body runs.
    explicit HomeTest(ShellOptions options = {.seed = veteran(), .withSounds = true})
        : game(std::move(options))
    {
        game.reachHome();
    }
    App& app() { return *game.app; }
    Container& home() { return app().screens.home(); }
    // Measured in the home's space: 0 is the panel on show, 746 waits to the right and -746 to the
    // left.
    double panelX(char const* panel) { return home().require(panel).x(); }

    ShellGame game;
};

TEST_F(HomeTest, TheFourDigitButtonSlidesThePanelsWithAQuadraticEaseOutAndNothingAnswersMidSlide)
{
    // Taken as a baseline, so later checks compare against it and need no fixed number of buttons.
    std::size_t const listeners = app().home.homeListenerCount();
    // If the count were zero from the start, the check for zero during the slide would prove
    // nothing.
    ASSERT_GT(listeners, 0u);
    // The panels are read halfway, where a quadratic ease-out has covered 1 - (1 - 0.5)^2 = 0.75
    // of the way. The Normal panel goes from 0 towards 746 and should be near 559.5; a linear move
    // would be at 373, far outside the tolerance of 20.
    game.run("tap mc_home.mc_normalMode.btn_fourMode\nwait 0.2\n");
    // Half the time, three quarters of the way (an ease-out); linear would be half.
    EXPECT_NEAR(panelX("mc_normalMode"), 0.75 * 746, 20);
    // This panel starts at -746 and has a quarter of the way left, so it should be near -186.5.
    EXPECT_NEAR(panelX("mc_fourMode"), -0.25 * 746, 20);
    EXPECT_EQ(panelX("mc_itemMode"), 746) << "already where it must be";
    EXPECT_EQ(app().home.homeListenerCount(), 0u);
    // The script has to fail here: failure() hands back its message, which must say that the
    // button cannot take touches.
    EXPECT_NE(game.failure("tap mc_home.btn_config\n").find("cannot take touches"), std::string::npos);
    EXPECT_EQ(ruleModeName(app().data._ruleMode), "normalMode") << "the mode changes when the move ends";

    // 0.2 and 0.25 make 0.45 seconds, just past the end of the slide, so the positions below are
    // compared exactly and not within a tolerance.
    game.run("wait 0.25\n");
    EXPECT_EQ(panelX("mc_normalMode"), 746);
    EXPECT_EQ(panelX("mc_itemMode"), 746);
    EXPECT_EQ(panelX("mc_fourMode"), 0);
    EXPECT_EQ(ruleModeName(app().data._ruleMode), "fourMode");
    // The saved value is compared as stored text, so a string keeps its quotes.
    EXPECT_EQ(game.saved("_ruleMode"), "\"fourMode\"");
    // Nothing may be left waiting to be written once the mode has changed.
    EXPECT_EQ(app().store->pendingCount(), 0u);
    auto const& background = app().screens.main().requireAs<Container>(Screens::BACKGROUND_NAME);
    EXPECT_TRUE(background.require("bitmap3").visible()) << "teal behind the screens";
    EXPECT_FALSE(background.require("bitmap").visible());
    EXPECT_TRUE(app().covers.cover().require("bitmap3").visible()) << "and on the cover";
    EXPECT_EQ(app().home.homeListenerCount(), listeners - 1) << "the 4-Digit panel has one switch where Normal has two";
    EXPECT_EQ(home().requireAs<TextField>("tf_help").text(), "4けた\nモード説明");
    // The way back must restore the full count, which shows that a round trip neither loses nor
    // piles up listeners.
    game.run("tap mc_home.mc_fourMode.btn_normalMode\nwait 0.5\n");
    EXPECT_EQ(ruleModeName(app().data._ruleMode), "normalMode");
    EXPECT_EQ(app().home.homeListenerCount(), listeners);
}

TEST_F(HomeTest, PanelPositionsOfEachMode)
{
    struct Case {
        char const* mode;
        std::array<double, 3> positions;
    };
    // Positions are in the order Normal, Item, 4-Digit. Item waits to the right of Normal and
    // 4-Digit to the left, so a switch from Normal moves two panels and leaves the third where it
    // already has to be.
    Case const cases[] = {
        {"normalMode", {0, 746, -746}},
        {"itemMode", {-746, 0, -746}},
        {"fourMode", {746, 746, 0}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        app().data._ruleMode = *parseRuleMode(c.mode);
        // showHome() puts the panels in place at once, without a slide, so no wait is needed
        // before reading them.
        app().home.showHome();
        EXPECT_EQ(panelX("mc_normalMode"), c.positions[0]);
        EXPECT_EQ(panelX("mc_itemMode"), c.positions[1]);
        EXPECT_EQ(panelX("mc_fourMode"), c.positions[2]);
    }
}

TEST(HomeDamagedModeTest, AStoredTextThatNamesNoModePlaysNormalModeAndIsSavedSo)
{
    // The stored value is a well-formed string and only its meaning is unknown, so the fallback
    // has to come from reading the mode and not from the store.
    ShellGame game({.seed = [](LocalStore& store) {
        veteran()(store);
        store.write("_ruleMode", "hardMode");
    }});
    game.reachHome();
    EXPECT_EQ(ruleModeName(game.app->data._ruleMode), "normalMode");
    EXPECT_EQ(game.app->screens.home().require("mc_normalMode").x(), 0);
    EXPECT_EQ(game.saved("_ruleMode"), "\"normalMode\"") << "a damaged rule mode plays Normal Mode, and is saved so";
    EXPECT_TRUE(game.app->data.unusableKeys().empty()) << "a text is no damage to the store itself";
}

// The crown on the player's avatar counts the crowns of the rule mode on show: alone for one,
// with its count from two, none for none.
TEST_F(HomeTest, TheCrownFollowsTheRuleMode)
{
    app().data._numCrowns.find("itemMode")->set("season9", 1);
    app().data._numCrowns.find("fourMode")->set("season9", 1);
    // Two seasons with one crown each give the count of 2 expected below for 4-Digit Mode.
    app().data._numCrowns.find("fourMode")->set("season10", 1);
    // Uses child() and not require(), because a missing crown or a missing count is a valid result
    // here.
    auto crowns = [this]() -> std::string {
        if (!home().child("mc_crown"))
            return "none";
        auto const* count = displayCast<TextField>(home().child("tf_crown"));
        return count ? count->text() : "alone";
    };
    app().data._ruleMode = RuleMode::Item;
    app().home.showHome();
    EXPECT_EQ(crowns(), "alone");
    app().data._ruleMode = RuleMode::Four;
    app().home.showHome();
    EXPECT_EQ(crowns(), "2");
    // Normal Mode comes last on purpose: the crown and count drawn for the mode before must be
    // gone again.
    app().data._ruleMode = RuleMode::Normal;
    app().home.showHome();
    EXPECT_EQ(crowns(), "none");
}

TEST_F(HomeTest, ReturningHomeFromAnyScreenLeavesExactlyOneSetOfListeners)
{
    // The count depends on the mode, so the route below has to end in Normal Mode, where it was
    // taken.
    std::size_t const expected = app().home.homeListenerCount();
    game.run("tap mc_home.btn_config\ntap mc_config.btn_back\n"
             "tap mc_home.btn_help\ntap mc_help.btn_back\n"
             "tap mc_home.mc_normalMode.btn_singlePlay\nwait 0.5\ntap mc_singlePlay.btn_back\nwait 0.5\n"
             "tap mc_home.mc_normalMode.btn_itemMode\nwait 0.5\ntap mc_home.mc_itemMode.btn_normalMode\nwait 0.5\n");
    // Adding the listeners again while they are in place must change nothing, however often it
    // happens.
    app().home.addHomeListeners();
    app().home.addHomeListeners();
    app().home.showHome();
    EXPECT_EQ(app().home.homeListenerCount(), expected);
    // One tap, one click: a second set of handlers would answer the tap twice.
    std::size_t const clicks = game.clicks();
    game.run("tap mc_home.btn_config\n");
    EXPECT_TRUE(app().settings.configShown());
    EXPECT_EQ(game.clicks(), clicks + 1);
    // Opening the settings takes all home listeners away, so the home cannot answer while another
    // screen is open.
    EXPECT_EQ(app().home.homeListenerCount(), 0u);
}

TEST_F(HomeTest, RateRecordAndSeasonFollowTheSelectedMode)
{
    app().data._rating_item.set("season15", 1530);
    // The order is wins, losses, draws.
    app().data._record_item.set("season15", Triple {3, 1, 0});
    // The rule mode itself changes only when the slide ends, so the lines must be filled from the
    // mode being switched to and not from the one still stored.
    game.run("tap mc_home.mc_normalMode.btn_itemMode\n");
    // Set at once, without waiting for the slide.
    EXPECT_EQ(home().requireAs<TextField>("tf_rate").text(), "レート: 1530");
    EXPECT_EQ(home().requireAs<TextField>("tf_history").text(), "3勝 1敗 0分");
    EXPECT_EQ(home().requireAs<TextField>("tf_season").text(), "シーズン15");
    EXPECT_EQ(home().requireAs<TextField>("tf_version").text(), "v.0.1.0");
}

class EnglishHomeTest : public HomeTest {
protected:
    // The language has to be in the options, as the base constructor already brings the home on
    // show with its labels.
    EnglishHomeTest()
        : HomeTest({.lang = "en", .seed = veteran()})
    {
    }
};

TEST_F(EnglishHomeTest, EnglishLabelsAndLines)
{
    app().data._rating_four.set("season15", 1480);
    app().data._record_four.set("season15", Triple {0, 1, 2});
    app().data._ruleMode = RuleMode::Four;
    app().home.showHome();
    EXPECT_EQ(home().requireAs<TextField>("tf_rate").text(), "Rating: 1480");
    EXPECT_EQ(home().requireAs<TextField>("tf_history").text(), "0W 1L 2D");
    EXPECT_EQ(home().requireAs<TextField>("tf_season").text(), "Season 15");
    // English has no icon labels: the help label is hidden and the others are empty, which is why
    // the layout test skips both kinds.
    EXPECT_FALSE(home().require("tf_help").visible());
    for (char const* label : {"tf_config", "tf_news", "tf_records", "tf_missions", "tf_shop"})
        EXPECT_EQ(home().requireAs<TextField>(label).text(), "") << label;
    EXPECT_EQ(home().requireAs<TextField>("tf_tapToChange").text(), "Profile");
    EXPECT_EQ(home().requireAs<TextField>("mc_fourMode.tf_title").text(), "4-Digit Mode");
    EXPECT_EQ(home().requireAs<TextField>("mc_normalMode.tf_itemMode").text(), "Item\nMode");
    EXPECT_EQ(home().requireAs<TextField>("mc_itemMode.tf_randomMatch").text(), "Random Match");
    // No backend here: nothing can be read, so the line says so rather than loading forever.
    EXPECT_EQ(home().requireAs<TextField>("mc_itemMode.tf_todayRating").text(), "Rating:0  No data for this period.");
}

// The drawn width of a centred label's text and the centre it is drawn around, in the home's space.
struct Ink {
    double left;
    double right;
};

// Holds for centred labels only: it takes the middle of the field's box and puts half the text
// width on each side. A box from 100 to 300 with a text 80 wide gives 160 to 240.
Ink inkOf(TextField const& field, Container const& home)
{
    Rect const box = field.boundsIn(&home);
    double const centre = box.x + box.width / 2;
    return {centre - field.textWidth() / 2, centre + field.textWidth() / 2};
}

// Each mode's title sits centred between its switch buttons (or one button and the panel's
// far edge, kept as far from it as the button is), and the row of icon labels, with the
// longest Japanese help label, leaves a gap between neighbours; in both languages.
TEST(HomeLayoutTest, TitlesCentredBesideTheSwitchButtonsAndIconLabelsApart)
{
    for (char const* lang : {"ja", "en"}) {
        SCOPED_TRACE(lang);
        ShellOptions options;
        options.lang = lang;
        options.seed = veteran();
        ShellGame game(options);
        game.reachHome();
        App& app = *game.app;
        Container& home = app.screens.home();
        for (char const* mode : {"normalMode", "itemMode", "fourMode"}) {
            SCOPED_TRACE(mode);
            app.data._ruleMode = *parseRuleMode(mode);
            app.home.showHome();
            std::string const panelName = std::string(mode) == "itemMode" ? "mc_itemMode"
                : std::string(mode) == "fourMode"                         ? "mc_fourMode"
                                                                          : "mc_normalMode";
            auto& panel = home.requireAs<Container>(panelName);
            // The white plate itself, without its shadow.
            auto& back = panel.requireAs<Shape>("mc_panelBack");
            // The plate is the first figure of the shape, and its box is in the shape's own space,
            // so the offsets of the shape and the panel are added to reach the home's space.
            Rect const plate = back.figures().at(0).box;
            double const plateLeft = panel.x() + back.x() + plate.x;
            double const plateRight = plateLeft + plate.width;
            // The free span starts as the whole plate, and each switch button found narrows it.
            double freeLeft = plateLeft;
            double freeRight = plateRight;
            for (char const* name : {"btn_itemMode", "btn_fourMode", "btn_normalMode"}) {
                // A panel holds only the switches it offers, so a missing button is normal.
                DisplayObject* button = panel.child(name);
                if (!button)
                    continue;
                // The pill itself: its bounds include the outer half of its 3-point outline.
                Rect box = button->boundsIn(&home);
                // Half of the 3-point outline lies outside on each side, so 1.5 comes off each
                // edge and 3 off the width and height.
                box = {box.x + 1.5, box.y + 1.5, box.width - 3, box.height - 3};
                // A lone button's title keeps as far from the far edge as the button is from its own.
                double const fromLeft = box.x - plateLeft;
                double const fromRight = plateRight - (box.x + box.width);
                // The nearer plate edge decides which side the button belongs to. On a plate from
                // 0 to 600, a lone button from 20 to 120 leaves 120 to 580, so the title's centre
                // belongs at 350.
                if (fromLeft < fromRight) {
                    freeLeft = box.x + box.width;
                    // min() here and max() below keep a tighter limit set by another button, so
                    // the order of the buttons does not matter. With a second button from 480 to
                    // 580 the span becomes 120 to 480, centred at 300.
                    freeRight = std::min(freeRight, plateRight - fromLeft);
                } else {
                    freeRight = box.x;
                    freeLeft = std::max(freeLeft, plateLeft + fromRight);
                }
            }
            Ink const title = inkOf(panel.requireAs<TextField>("tf_title"), home);
            EXPECT_NEAR((title.left + title.right) / 2, (freeLeft + freeRight) / 2, 1);
            EXPECT_GT(title.left, freeLeft + 8) << "clear of the switch button";
            EXPECT_LT(title.right, freeRight - 8);

            // Starts empty for each mode, so the first label shown has no neighbour to compare
            // with.
            std::optional<Ink> previous;
            // The names must stay in their order from left to right, since each gap is measured to
            // the label before.
            for (char const* name : {"tf_config", "tf_help", "tf_news", "tf_records", "tf_missions", "tf_shop"}) {
                auto& label = home.requireAs<TextField>(name);
                if (!label.visible() || label.text().empty())
                    continue;
                EXPECT_LE(label.textWidth(), label.boxWidth()) << name;
                Ink const ink = inkOf(label, home);
                if (previous) {
                    EXPECT_GE(ink.left - previous->right, 16) << name << " runs into the label before it";
                }
                // Only labels that are drawn get here, so a gap is measured between visible
                // neighbours even when one between them is skipped.
                previous = ink;
            }
        }
    }
}

TEST(HomeFirstSwitchTest, TheFirstSwitchIntoItemModeOpensItsHelpAndTheSecondDoesNot)
{
    // One match played gives the full home, while both help flags stay unset, so the first switch
    // can still open a help.
    ShellGame game({.seed = [](LocalStore& store) { store.write("_playCount", 1); }});
    game.reachHome();
    App& app = *game.app;
    game.run("tap mc_home.mc_normalMode.btn_itemMode\nwait 0.5\n");
    EXPECT_TRUE(app.help.helpShown());
    EXPECT_TRUE(app.screens.screen("mc_help").require("mc_itemHelp_ja").visible());
    EXPECT_TRUE(app.data._watchedItemModeHelp);
    EXPECT_EQ(game.saved("_watchedItemModeHelp"), "true");
    EXPECT_EQ(app.home.homeListenerCount(), 0u) << "the help holds the input";
    // Leaves the help, goes back to Normal and enters Item Mode again, this time with the flag
    // set.
    game.run("tap mc_help.btn_back\ntap mc_home.mc_itemMode.btn_normalMode\nwait 0.5\n"
             "tap mc_home.mc_normalMode.btn_itemMode\nwait 0.5\n");
    EXPECT_FALSE(app.help.helpShown());
    EXPECT_EQ(ruleModeName(app.data._ruleMode), "itemMode");
    EXPECT_FALSE(app.data._watchedFourModeHelp) << "each mode has its own";
}

// Every panel's single-play button opens the level choice of its rule mode.
TEST(HomeNavigationTest, SinglePlayOpensFromEveryPanel)
{
    ShellGame game({.seed = [](LocalStore& store) {
        store.write("_playCount", 1);
        store.write("_watchedItemModeHelp", true);
        store.write("_watchedFourModeHelp", true);
    }});
    game.reachHome();
    App& app = *game.app;
    // Each way starts from the panel where the one before ended: Normal to Item, back to Normal,
    // then to 4-Digit. Changing the order would make a script tap a button on a panel that is not
    // on show.
    for (char const* way :
        {"tap mc_home.mc_normalMode.btn_itemMode\nwait 0.5\n", "tap mc_home.mc_itemMode.btn_normalMode\nwait 0.5\n",
            "tap mc_home.mc_normalMode.btn_fourMode\nwait 0.5\n"}) {
        game.run(way);
        // Read after the wait in the script, because the rule mode is only set when the slide
        // ends.
        std::string const panel = app.data._ruleMode == RuleMode::Four ? "mc_fourMode"
            : app.data._ruleMode == RuleMode::Item                     ? "mc_itemMode"
                                                                       : "mc_normalMode";
        game.run("tap mc_home." + panel + ".btn_singlePlay\nwait 0.1\n");
        EXPECT_TRUE(app.screens.screen("mc_singlePlay").visible()) << panel;
        game.run("tap mc_singlePlay.btn_back\nwait 0.1\n");
    }
}

TEST(HomeReducedTest, BeforeTheFirstMatchTheHomeHidesWhatComesWithPlaying)
{
    char const* const gated[] = {"mc_tapToChange", "mc_profileNotif", "mc_ownedCoins", "btn_records", "tf_records",
        "btn_news", "tf_news", "btn_missions", "tf_missions", "btn_shop", "tf_shop"};
    // Declared outside the block so that it outlives the first game and the second one starts from
    // the same save.
    testing::TempFolder folder;
    {
        // Starts with an empty folder and no seed, so no match has been played yet. The block ends
        // this game before the next one opens the folder.
        ShellGame first({}, &folder);
        first.reachHome();
        for (char const* name : gated)
            EXPECT_FALSE(first.app->screens.home().require(name).visible()) << name;
        EXPECT_TRUE(first.app->screens.home().require("btn_config").visible());
        EXPECT_TRUE(first.app->screens.home().require("btn_help").visible());
        first.app->data.setAndStore(first.app->data._playCount, 1);
        // Changing the list in place does not store it, so store() has to follow, and flush()
        // writes everything out before this game ends.
        first.app->data._newOwnedFrames.push_back("3");
        first.app->data.store(first.app->data._newOwnedFrames);
        first.app->data.flush();
    }
    ShellGame later({}, &folder);
    later.reachHome();
    Container& home = later.app->screens.home();
    for (char const* name : {"mc_tapToChange", "mc_ownedCoins", "btn_records", "btn_news", "btn_missions", "btn_shop"})
        EXPECT_TRUE(home.require(name).visible()) << name;
    EXPECT_TRUE(home.require("mc_profileNotif").visible()) << "a new frame waits to be seen";
    EXPECT_FALSE(later.app->help.helpShown()) << "no help once a match was started";
}

TEST(WinRateTest, WinsOverAllMatchesInPercentWithTwoDecimals)
{
    struct Case {
        Triple record;
        char const* text;
    };
    // Draws count as matches: {1, 1, 1} is 1 of 3, or 33.33, and {2, 0, 1} is 2 of 3, rounded up
    // to 66.67. No matches at all must give 0.00 and not divide by zero, and numbers absent from a
    // short triple count as 0, so {5} is 5 of 5.
    Case const cases[] = {
        {{3, 1, 0}, "75.00"},
        {{0, 0, 0}, "0.00"},
        {{1, 1, 1}, "33.33"},
        {{2, 0, 1}, "66.67"},
        {{5}, "100.00"}, // a short triple of an old save
        {{}, "0.00"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(HomeScreen::getWinRateStr(c.record), c.text);
    TripleRecord seasons;
    seasons.set("season14", Triple {1, 3, 0});
    // The overload for one season picks its triple first: 1 win in 4 matches is 25.00, and a
    // season without a record reads as 0.00.
    EXPECT_EQ(HomeScreen::getWinRateStr(seasons, "season14"), "25.00");
    EXPECT_EQ(HomeScreen::getWinRateStr(seasons, "season15"), "0.00");
}

} // namespace
} // namespace vexlo
