// The settings (options shown by what is in force, saved at once, the click rule, the maker's
// page, no privacy link without a consent form, Escape as back) and the help (the page of the
// language and mode, the drag limits of the Item Mode page, back to the home).

#include "ShellTestSupport.h"
#include "app/Covers.h"
#include "app/Screens.h"
#include "progression/HelpScreen.h"
#include "progression/HomeScreen.h"
#include "progression/SettingsScreen.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using testing::ShellGame;
using testing::ShellOptions;

// Each test starts with the settings already open, on a fresh game whose save holds one play and
// whose sounds are recorded.
class SettingsTest : public ::testing::Test {
protected:
    // The home has to be reached before the tap, because the button that opens the settings
    // belongs to mc_home.
    SettingsTest()
        : game({.seed = [](LocalStore& store) { store.write("_playCount", 1); }, .withSounds = true})
    {
        game.reachHome();
        game.run("tap mc_home.btn_config\n");
    }
    App& app() { return *game.app; }
    Container& config() { return app().screens.screen("mc_config"); }
    bool shown(char const* name) { return config().require(name).visible(); }

    ShellGame game;
};

TEST_F(SettingsTest, TheOptionInForceHidesItsButtonAndEveryChoiceIsSavedAtOnce)
{
    EXPECT_TRUE(config().visible());
    EXPECT_FALSE(shown("btn_soundOn")) << "on by default";
    EXPECT_TRUE(shown("btn_soundOff"));
    EXPECT_FALSE(shown("btn_emoteOn"));
    EXPECT_TRUE(shown("btn_emoteFriend"));
    EXPECT_TRUE(shown("btn_emoteOff"));
    EXPECT_FALSE(shown("tf_privacy")) << "no consent form applies here";
    // The cover must sit exactly one place below the settings in the main container. Any other
    // child between the two would fail this.
    EXPECT_EQ(app().screens.main().childIndex(app().covers.cover()), app().screens.main().childIndex(config()) - 1);
    EXPECT_DOUBLE_EQ(app().covers.cover().alpha(), 0.7);

    struct Step {
        char const* tap;
        char const* key;
        // The stored text as JSON, so a string carries its own quotes while a boolean does not.
        char const* saved;
        std::vector<char const*> hidden;
    };
    // The steps build on each other, and each hidden list names one sound button and one emote
    // button, the state of both groups after that tap. After btn_soundOff, for example,
    // btn_emoteOff is still hidden because the step before chose it. Reordering the steps means
    // working out the lists again, and each step must tap a button that is visible at that point.
    Step const steps[] = {
        {"btn_emoteFriend", "_emoteSetting", "\"friend\"", {"btn_soundOn", "btn_emoteFriend"}},
        {"btn_emoteOff", "_emoteSetting", "\"off\"", {"btn_soundOn", "btn_emoteOff"}},
        {"btn_soundOff", "_soundOn", "false", {"btn_soundOff", "btn_emoteOff"}},
        {"btn_emoteOn", "_emoteSetting", "\"on\"", {"btn_soundOff", "btn_emoteOn"}},
        {"btn_soundOn", "_soundOn", "true", {"btn_soundOn", "btn_emoteOn"}},
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.tap);
        game.run(std::string("tap mc_config.") + step.tap + "\n");
        EXPECT_EQ(game.saved(step.key), step.saved);
        // Checked straight after the tap with no wait between, so a write that was only queued
        // would fail here.
        EXPECT_EQ(app().store->pendingCount(), 0u) << "flushed";
        // All five buttons are compared both ways, so a button hidden by mistake fails as surely
        // as one left showing.
        for (char const* button : {"btn_soundOn", "btn_soundOff", "btn_emoteOn", "btn_emoteFriend", "btn_emoteOff"}) {
            // One side is made a std::string so that the texts are compared. Two plain char
            // pointers would compare addresses.
            bool const hidden = std::find_if(step.hidden.begin(), step.hidden.end(), [&](char const* name) {
                return std::string(name) == button;
            }) != step.hidden.end();
            EXPECT_EQ(shown(button), !hidden) << button;
        }
    }
}

TEST_F(SettingsTest, TurningTheSoundOffIsSilentAndTurningItOnClicks)
{
    // The first print covers what sounded before the test's own taps, so its line is not compared.
    // The three later lines each follow one tap.
    game.run("print-sounds\n"
             "tap mc_config.btn_soundOff\n"
             "print-sounds\n"
             "tap mc_config.btn_emoteOff\n"
             "print-sounds\n"
             "tap mc_config.btn_soundOn\n"
             "print-sounds\n");
    std::istringstream lines(game.out.str());
    std::vector<std::string> printed;
    for (std::string line; std::getline(lines, line);)
        printed.push_back(line);
    // An assertion that stops the test, because the checks below index up to printed[3] and would
    // read past the end of a shorter list.
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_EQ(printed[1], R"({"sounds":[]})");
    EXPECT_EQ(printed[2], R"({"sounds":[]})") << "every button still works, silently";
    EXPECT_EQ(app().data._emoteSetting, "off");
    // Both sound buttons are judged by the setting they leave behind: the tap that goes from on to
    // off is silent, and the tap that goes from off to on is heard.
    EXPECT_EQ(printed[3], R"({"sounds":[{"name":"ClickSE","volume":1.0}]})");
}

TEST_F(SettingsTest, OurAppsOpensTheMakersPage)
{
    game.run("tap mc_config.btn_checkApps\n");
    // The whole list is compared, so opening the page twice would fail too.
    EXPECT_EQ(game.info().openedAddresses(), std::vector<std::string> {SettingsScreen::DEVELOPER_URL});
}

TEST_F(SettingsTest, BackAndEscapeCloseTheSettingsAndGiveTheHomeItsListenersBack)
{
    // Every pass ends by opening the settings again. The second way of closing needs that, and so
    // does the tap on btn_back after the loop.
    for (char const* close : {"tap mc_config.btn_back\n", "key Escape\n"}) {
        SCOPED_TRACE(close);
        game.run(close);
        EXPECT_FALSE(config().visible());
        EXPECT_FALSE(app().covers.coverShown());
        EXPECT_TRUE(app().home.homeListenersAttached());
        // The script is expected to fail here, and the error text shows that a button of the
        // closed settings refuses the tap.
        EXPECT_NE(game.failure("tap mc_config.btn_soundOff\n").find("cannot take touches"), std::string::npos);
        game.run("tap mc_home.btn_config\n");
    }
    // Escape with the settings closed does nothing to the home.
    game.run("tap mc_config.btn_back\nkey Escape\n");
    EXPECT_TRUE(app().home.homeListenersAttached());
}

// The tests begin on the home with the help still closed, and each one sets the rule mode itself
// before opening it.
class HelpTest : public ::testing::Test {
protected:
    // The default argument lets the test framework build the fixture without arguments, while a
    // derived fixture can pass another language.
    explicit HelpTest(std::string lang = "ja")
        : game({.lang = lang, .seed = [](LocalStore& store) {
                    store.write("_playCount", 1);
                    store.write("_watchedItemModeHelp", true);
                    store.write("_watchedFourModeHelp", true);
                }})
    {
        game.reachHome();
    }
    App& app() { return *game.app; }
    Container& help() { return app().screens.screen("mc_help"); }
    // Lists those of the six pages that are visible, in the fixed order below. Comparing the
    // result with a single name therefore proves that this page shows and that the other five are
    // hidden.
    std::vector<std::string> visiblePages()
    {
        std::vector<std::string> pages;
        for (char const* name :
            {"mc_help_ja", "mc_itemHelp_ja", "mc_fourHelp_ja", "mc_help_en", "mc_itemHelp_en", "mc_fourHelp_en"}) {
            if (help().require(name).visible())
                pages.push_back(name);
        }
        return pages;
    }

    ShellGame game;
};

TEST_F(HelpTest, TheHelpShowsThePageOfTheModeAndHidesTheHomeUntilBack)
{
    struct Case {
        char const* mode;
        char const* page;
    };
    Case const cases[] = {{"normalMode", "mc_help_ja"}, {"itemMode", "mc_itemHelp_ja"}, {"fourMode", "mc_fourHelp_ja"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        // The mode names in the table must be ones parseRuleMode accepts, since its result is
        // dereferenced unchecked. The mode is written straight into the data, so the home is shown
        // again before its help button is tapped.
        app().data._ruleMode = *parseRuleMode(c.mode);
        app().home.showHome();
        game.advance(0.5);
        game.run(std::string("tap mc_home.btn_help\n"));
        EXPECT_EQ(visiblePages(), std::vector<std::string> {c.page});
        EXPECT_FALSE(app().screens.home().visible());
        // The count must be zero, so even one listener left on the hidden home fails the test.
        EXPECT_EQ(app().home.homeListenerCount(), 0u);
        game.run("tap mc_help.btn_back\n");
        EXPECT_FALSE(help().visible());
        EXPECT_TRUE(app().screens.home().visible());
        EXPECT_TRUE(app().home.homeListenersAttached());
    }
}

TEST_F(HelpTest, TheItemModePageDragsBetweenItsTopAndTheBackButtonAndReopensAtTheTop)
{
    app().data._ruleMode = RuleMode::Item;
    app().home.showHome();
    game.advance(0.5);
    game.run("tap mc_home.btn_help\n");
    // One reference is read through every drag and across the closing and reopening, so the page
    // object has to stay the same one throughout.
    DisplayObject& page = help().require("mc_itemHelp_ja");
    EXPECT_EQ(page.y(), 40);
    // From the start at 40, a drag of 100 upwards ends at -60.
    game.run("drag mc_help.mc_itemHelp_ja 0 -100 0.3\n");
    EXPECT_NEAR(page.y(), -60, 0.5) << "follows the finger";
    EXPECT_EQ(page.x(), 40);
    // From about -60 a free drag would end near -460, but the limit is 40 - 312 = -272. The 30
    // sideways must leave x at 40.
    game.run("drag mc_help.mc_itemHelp_ja 30 -400 0.3\n");
    EXPECT_EQ(page.y(), -272) << "no higher than 312 above its start";
    EXPECT_EQ(page.x(), 40) << "only up and down";
    game.run("wait 1\n");
    EXPECT_EQ(page.y(), -272) << "released, it stays";
    // Unlimited, this would end at -272 + 500 = 228, so the lower limit holds the page at 40.
    game.run("drag mc_help.mc_itemHelp_ja 0 500 0.3\n");
    EXPECT_EQ(page.y(), 40) << "no lower than its start";
    // The page is left at 40 - 200 = -160 when the help closes, so reading 40 afterwards shows
    // that opening resets it.
    game.run("drag mc_help.mc_itemHelp_ja 0 -200 0.3\ntap mc_help.btn_back\ntap mc_home.btn_help\n");
    EXPECT_EQ(page.y(), 40) << "every opening starts at the top";
}

TEST_F(HelpTest, TheNormalAndFourDigitPagesDoNotMoveAndEscapeIsBack)
{
    for (char const* mode : {"normalMode", "fourMode"}) {
        SCOPED_TRACE(mode);
        app().data._ruleMode = *parseRuleMode(mode);
        app().home.showHome();
        game.advance(0.5);
        game.run("tap mc_home.btn_help\n");
        std::string const page = HelpScreen::pageName(*parseRuleMode(mode), true);
        // These pages refuse the drag with an error instead of accepting it and staying put. The
        // position is checked as well.
        EXPECT_NE(game.failure("drag mc_help." + page + " 0 -200\n").find("cannot take touches"), std::string::npos);
        EXPECT_EQ(help().require(page).y(), 40);
        game.run("key Escape\n");
        EXPECT_FALSE(app().help.helpShown());
        EXPECT_TRUE(app().home.homeListenersAttached());
    }
}

// Runs the same setup with "en" as the language.
class EnglishHelpTest : public HelpTest {
protected:
    EnglishHelpTest()
        : HelpTest("en")
    {
    }
};

TEST_F(EnglishHelpTest, APlayerWhoseLanguageIsNotJapaneseReadsTheEnglishPages)
{
    app().data._ruleMode = RuleMode::Item;
    app().home.showHome();
    game.advance(0.5);
    game.run("tap mc_home.btn_help\ndrag mc_help.mc_itemHelp_en 0 -400\n");
    EXPECT_EQ(visiblePages(), std::vector<std::string> {"mc_itemHelp_en"});
    // 40 - 400 would be -360, so the English page stops at the same limit as the Japanese one.
    EXPECT_EQ(help().require("mc_itemHelp_en").y(), -272);
}

} // namespace
} // namespace vexlo
