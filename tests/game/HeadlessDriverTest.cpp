/*
 * Runs scripts against a real App and checks what comes out: the exit code, the JSON lines and
 * trees printed to one stream, the errors written to another, and the state of the App itself.
 * Most tests share a fixture that joins an App on a fixed seed and start time to a HeadlessDriver;
 * they call reachHome first when they need the home, then run a script and read the streams. Other
 * tests build their own App to try flags, settings files and scenes. The last ones start the built
 * program through the shell and judge its exit status and pictures.
 */
#include "game/HeadlessDriver.h"

#include "app/App.h"
#include "game/CommandLine.h"
#include "net/Backend.h"
#include "progression/HelpScreen.h"
#include "progression/SettingsScreen.h"
#include "runtime/BitmapData.h"
#include "runtime/SceneLoader.h"
#include "runtime/TextField.h"
#include "runtime/TimerOwner.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo {
namespace {

namespace fs = std::filesystem;

// A fresh data folder per test, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp writes the name it chose over the six X's, so it needs a writable buffer, and
        // pattern holds the real path afterwards.
        std::string pattern = (fs::temp_directory_path() / "vexlo-driver-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        _path = pattern;
    }
    ~TempFolder()
    {
        // The overload with an error code does not throw for a file that cannot be removed, which
        // matters because an exception leaving a destructor ends the program.
        std::error_code ignored;
        fs::remove_all(_path, ignored);
    }
    fs::path const& path() const { return _path; }

private:
    fs::path _path;
};

// The seed and the start time are fixed so that each run sees the same random numbers and dates.
// If the flags were refused, std::get would throw std::bad_variant_access and the test would fail
// at once.
CommandLine headlessOptions(fs::path const& dataDir)
{
    auto parsed = CommandLine::parse({"--headless", "--script", "-", "--data-dir", dataDir.string(), "--lang", "ja",
        "--seed", "7", "--start-time", "2025-03-07T09:00:00+09:00"});
    return std::get<CommandLine>(parsed);
}

class HeadlessDriverTest : public ::testing::Test {
protected:
    HeadlessDriverTest()
        : app(headlessOptions(folder.path()))
        , driver(app, out, err)
    {
    }

    // App, clock and both streams carry over from one call to the next, but the line numbers in
    // error messages start at 1 again for each script.
    int run(std::string const& script) { return driver.runText(script); }

    // The home once the splash and the first launch's help are gone.
    void reachHome()
    {
        // The splash covers the stage until 4 s, so 4500 ms takes the clock past it. The help is
        // then closed by a direct call, which leaves no touches or printed lines behind.
        app.loop.advance(4500);
        app.help.hideHelp();
    }

    // An editable field of the test's own on top of the stage (10 characters), echoing what is
    // typed into a status line, as a screen's input field would.
    TextField& addProbeField()
    {
        auto field = std::make_unique<TextField>();
        field->setName("tf_probe");
        field->setType(TextFieldType::Input);
        field->setMaxChars(10);
        field->setBoxSize(400, 52);
        field->setPosition(120, 600);
        auto status = std::make_unique<TextField>();
        status->setName("tf_probeStatus");
        status->setPosition(0, 700);
        // The listener runs long after this function has returned. It may use these references
        // because they name the fields handed to the stage, while the unique_ptrs are empty once
        // moved from.
        TextField& statusRef = app.stage.add(std::move(status));
        TextField& fieldRef = app.stage.add(std::move(field));
        app.displayUtils.addMouseListener(
            fieldRef, EventType::Change, [&](Event&) { statusRef.setText("typed: " + fieldRef.text()); });
        return fieldRef;
    }

    // Parses all that was printed since out was last cleared, not just the last script's lines. A
    // line that is not JSON makes parse throw, so a test that also prints a tree must clear out
    // first or read its lines by itself.
    std::vector<nlohmann::json> printedLines() const
    {
        std::vector<nlohmann::json> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

    // The order of these members matters. The folder must exist before the App is given its path,
    // and the driver takes the App and both streams, so it comes last. Destruction runs the other
    // way, so the folder is removed only after the App is gone.
    TempFolder folder;
    App app;
    std::ostringstream out;
    std::ostringstream err;
    HeadlessDriver driver;
};

TEST_F(HeadlessDriverTest, ErrorsStopTheRunAndNameTheLine)
{
    struct Case {
        char const* script;
        char const* message;
    };
    Case const cases[] = {
        {"wait 1\nfly away\n", "script line 2: unknown command \"fly\""},
        {"wait 1\n\ntap mc_home.btn_nothing\n", "script line 3: tap: no object \"mc_home.btn_nothing\""},
        {"wait 5\ntap mc_home.tf_rate\n", "script line 2: tap: \"mc_home.tf_rate\" cannot take touches"},
        {"focus mc_home.tf_rate\n", "script line 1: focus: \"mc_home.tf_rate\" is not an editable text field"},
        {"print nowhere\n", "script line 1: print: no object \"nowhere\""},
    };
    for (auto const& c : cases) {
        // Without this, a message left by an earlier script could satisfy the search.
        err.str("");
        EXPECT_EQ(run(c.script), HeadlessDriver::EXIT_SCRIPT_ERROR) << c.script;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
}

TEST_F(HeadlessDriverTest, ACoveredObjectCannotBeTapped)
{
    // Under the splash nothing can be reached, not even the help's back button.
    ASSERT_EQ(run("wait 2\ntap mc_help.btn_back\n"), HeadlessDriver::EXIT_SCRIPT_ERROR);
    // Two refusals are told apart in this test. Here the button could take a touch but something
    // lies over it, and the message names what; further down the button itself is out of reach,
    // whatever lies above it.
    EXPECT_NE(err.str().find("\"mc_help.btn_back\" is covered by \"mc_main.mc_cover\""), std::string::npos)
        << err.str();
    reachHome();
    err.str("");
    ASSERT_EQ(run("tap mc_home.btn_config\n"), HeadlessDriver::EXIT_OK) << err.str();
    // The settings lie over the home on the cover, and the home's buttons are detached.
    EXPECT_EQ(run("tap mc_home.btn_help\n"), HeadlessDriver::EXIT_SCRIPT_ERROR);
    EXPECT_NE(err.str().find("\"mc_home.btn_help\" cannot take touches"), std::string::npos) << err.str();
}

TEST_F(HeadlessDriverTest, ADialogAnswersAndClosesThroughRealTouches)
{
    reachHome();
    int answers = 0;
    app.displayUtils.attachDialog(app.displayUtils.createDialog(
        "確認", "本文", "はい",
        [&](Event& event) {
            ++answers;
            app.displayUtils.disposeDialog(&event);
        },
        "とじる"));
    // The title is printed before the tap because the answer's callback disposes of the dialog,
    // after which there would be nothing left to print. The tap must reach the callback exactly
    // once.
    ASSERT_EQ(run("print dialog.panel.tf_title\n"
                  "tap dialog.panel.btn_dialog1\n"),
        HeadlessDriver::EXIT_OK)
        << err.str();
    auto const lines = printedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["text"], "確認");
    EXPECT_EQ(lines[0]["kind"], "TextField");
    EXPECT_EQ(lines[0]["path"], "dialog.panel.tf_title");
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(app.stage.child("dialog"), nullptr);
}

TEST_F(HeadlessDriverTest, TypedTextReachesOnlyTheFocusedFieldWithinItsLimit)
{
    reachHome();
    TextField& field = addProbeField();
    std::string unfocused;
    app.keyboard.onText([&](TextInput const& input) { unfocused += input.utf8; });
    // The limit of 10 is used up as 5 for the kana, 2 for the emoji and 3 for "12 ", so the rest
    // of the quoted text is dropped. The quotes keep the spaces and the # as text. The 999 before
    // the tap and the 7 after blur find no focused field, which gives "9997" for the listener.
    ASSERT_EQ(run("type 999\n"
                  "tap tf_probe\n"
                  "type ヴェクスロ😀\n"
                  "type \"12 # 3456\"\n"
                  "print tf_probe\n"
                  "blur\n"
                  "type 7\n"
                  "focus tf_probe\n"
                  "print tf_probeStatus\n"),
        HeadlessDriver::EXIT_OK)
        << err.str();
    auto const lines = printedLines();
    ASSERT_EQ(lines.size(), 2u);
    // Ten UTF-16 units: the astral emoji counts two, and the text stops where the limit is.
    EXPECT_EQ(lines[0]["text"], "ヴェクスロ😀12 ");
    EXPECT_EQ(lines[1]["text"], "typed: ヴェクスロ😀12 ");
    EXPECT_EQ(app.stage.focus(), &field);
    EXPECT_EQ(unfocused, "9997") << "text typed with no field focused goes to the keyboard's listeners";
}

TEST_F(HeadlessDriverTest, KeysReachTheFocusedFieldElseTheKeyboardsListeners)
{
    reachHome();
    TextField& field = addProbeField();
    std::vector<std::string> heard;
    app.keyboard.onKey([&](KeyInput const& input) { heard.emplace_back(keyName(input.key)); });
    // The caret starts behind 1234. Left puts it before the 4, Backspace removes the 3 and leaves
    // 124, Home goes to the front, and Delete removes the 1 and leaves 24. Escape then gives up
    // the focus, so only the three keys after it are heard.
    ASSERT_EQ(run("focus tf_probe\n"
                  "type 1234\n"
                  "key Left\n"
                  "key Backspace\n"
                  "key Home\n"
                  "key Delete\n"
                  "print tf_probeStatus\n"
                  "key Escape\n"
                  "key PageDown\n"
                  "key Up\n"
                  "key Enter\n"),
        HeadlessDriver::EXIT_OK)
        << err.str();
    auto const lines = printedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["text"], "typed: 24") << "the keys edited the field as the window's keys do";
    EXPECT_EQ(field.text(), "24");
    EXPECT_EQ(app.stage.focus(), nullptr) << "Escape left the field";
    // Once no field has the focus, the keys go to the listeners; the field's own keys never did.
    EXPECT_EQ(heard, (std::vector<std::string> {"PageDown", "Up", "Enter"}));
}

TEST_F(HeadlessDriverTest, PrintSoundsListsTheEffectsPlayedSinceTheLastCall)
{
    reachHome();
    ASSERT_EQ(run("print-sounds\n"
                  "tap mc_home.btn_config\n"
                  "print-sounds\n"
                  "print-sounds\n"
                  "tap mc_config.btn_soundOff\n"
                  "tap mc_config.btn_back\n"
                  "print-sounds\n"
                  "tap mc_home.btn_config\n"
                  "tap mc_config.btn_soundOn\n"
                  "tap mc_config.btn_back\n"
                  "print-sounds\n"),
        HeadlessDriver::EXIT_OK)
        << err.str();
    auto const lines = printedLines();
    ASSERT_EQ(lines.size(), 5u);
    // Starts from an explicit empty array, so that a count of 0 expects an empty list and not
    // null. JSON numbers compare by value, so the volume matches whether it was printed as 1 or
    // 1.0.
    auto const clicks = [](int count) {
        nlohmann::json line = {{"sounds", nlohmann::json::array()}};
        for (int i = 0; i < count; ++i)
            line["sounds"].push_back({{"name", "ClickSE"}, {"volume", 1}});
        return line;
    };
    // The launch played nothing; a tap clicks at full volume; what was printed is not repeated;
    // with the sound off nothing is played, and turning it on is heard, as is the next tap.
    EXPECT_EQ(lines[0], clicks(0));
    EXPECT_EQ(lines[1], clicks(1));
    EXPECT_EQ(lines[2], clicks(0));
    EXPECT_EQ(lines[3], clicks(0));
    // The tap that opens the settings is still silent, as the sound is off. The tap on btn_soundOn
    // and the one on btn_back make the two clicks.
    EXPECT_EQ(lines[4], clicks(2));
}

TEST_F(HeadlessDriverTest, InvalidUtf8FromTheScriptIsRepairedNotFatal)
{
    reachHome();
    addProbeField();
    // The byte ff can never occur in UTF-8, and c3 opens a two-byte character that the bracket
    // cannot complete. The tree is printed as well, to show that the repaired text passes through
    // both kinds of output.
    ASSERT_EQ(run("focus tf_probe\ntype ab\xff\xc3(\nprint tf_probe\nprint-tree\n"), HeadlessDriver::EXIT_OK)
        << err.str();
    // Only the first line is JSON, since a tree follows it, so printedLines cannot be used. The
    // parser refuses invalid UTF-8, so a successful parse already shows that the output was
    // repaired.
    std::istringstream lines(out.str());
    std::string first;
    std::getline(lines, first);
    auto const printed = nlohmann::json::parse(first);
    EXPECT_EQ(printed["text"].get<std::string>().rfind("ab", 0), 0u);
    EXPECT_NE(printed["text"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos) << "U+FFFD in place";
}

TEST_F(HeadlessDriverTest, PressShowsThePressedPictureAndADragThatLeavesIsNoTap)
{
    reachHome();
    ASSERT_EQ(run("press mc_home.btn_config\nprint mc_home.btn_config\nrelease mc_home.btn_config\n"
                  "print mc_home.btn_config\n"),
        HeadlessDriver::EXIT_OK)
        << err.str();
    auto const lines = printedLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["state"], "down");
    EXPECT_NE(lines[1]["state"], "down");
    ASSERT_TRUE(app.settings.configShown()) << "press and release on the button: a tap";
    // While the settings are shown the home's buttons are detached, so they must be closed before
    // a home button can be dragged.
    app.settings.hideConfig();

    // What counts is where the pointer is let go. 300 points up is off the button, so the help
    // stays closed; 20 across and 10 down is still on it, so the second drag opens the help.
    ASSERT_EQ(run("drag mc_home.btn_help 0 -300 0.5\n"), HeadlessDriver::EXIT_OK) << err.str();
    EXPECT_FALSE(app.help.helpShown());
    ASSERT_EQ(run("drag mc_home.btn_help 20 10\n"), HeadlessDriver::EXIT_OK) << err.str();
    EXPECT_TRUE(app.help.helpShown()) << "released on the button: a tap";
}

TEST_F(HeadlessDriverTest, WaitMovesTheVirtualClockAndBackgroundReportsBothEvents)
{
    std::vector<std::string> events;
    app.lifecycle.onDeactivate([&] { events.push_back("deactivate@" + std::to_string(app.loop.timeMs())); });
    app.lifecycle.onActivate([&] { events.push_back("activate@" + std::to_string(app.loop.timeMs())); });
    double const start = app.loop.timeMs();
    ASSERT_EQ(run("wait 1.5\nbackground 7\noffline\n"), HeadlessDriver::EXIT_OK) << err.str();
    // 1.5 s of waiting and 7 s in the background make 8500 ms; going offline takes no time. The
    // App is told of leaving at 1500, before the background time runs, and of returning at 8500,
    // after it.
    EXPECT_DOUBLE_EQ(app.loop.timeMs() - start, 8500);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "deactivate@" + std::to_string(start + 1500));
    EXPECT_EQ(events[1], "activate@" + std::to_string(start + 8500));
    EXPECT_FALSE(app.reachability.reachable());
    EXPECT_TRUE(app.backend->http().offline()) << "offline must cut the backend's network too";
    ASSERT_EQ(run("online\n"), HeadlessDriver::EXIT_OK);
    EXPECT_TRUE(app.reachability.reachable());
    EXPECT_FALSE(app.backend->http().offline());
}

// wait-for runs the clock only as long as the state is not there, and fails at its limit
// saying what it found.
TEST_F(HeadlessDriverTest, WaitForStopsWhenTheStateIsReachedAndFailsAtItsLimit)
{
    double const start = app.loop.timeMs();
    // The splash covers the help until 4 s; the first frame after that ends the wait.
    ASSERT_EQ(run("wait-for mc_help.btn_back 10\ntap mc_help.btn_back\n"), HeadlessDriver::EXIT_OK) << err.str();
    // The limit given was 10 s, so ending between 4000 and 4200 ms shows that the wait stopped
    // when the button came free and did not run to its limit.
    EXPECT_GE(app.loop.timeMs() - start, 4000);
    EXPECT_LT(app.loop.timeMs() - start, 4200);

    addProbeField();
    auto& status = dynamic_cast<TextField&>(*app.stage.find("tf_probeStatus"));
    TimerOwner owner;
    app.loop.after(owner, 1500, [&] { status.setText("later"); });
    double const before = app.loop.timeMs();
    // The second wait has a limit of 0 and still succeeds, because a state that already holds
    // needs no time. So the whole script takes only the 1500 ms of the timer, give or take the
    // frame in which the change is noticed.
    ASSERT_EQ(run("wait-for tf_probeStatus \"later\" 5\nwait-for tf_probeStatus not \"\" 0\n"), HeadlessDriver::EXIT_OK)
        << err.str();
    EXPECT_NEAR(app.loop.timeMs() - before, 1500, 40);

    double const failed = app.loop.timeMs();
    EXPECT_EQ(run("wait-for tf_probeStatus \"never\" 2\n"), HeadlessDriver::EXIT_SCRIPT_ERROR);
    // A wait that fails uses up its whole limit and no more.
    EXPECT_DOUBLE_EQ(app.loop.timeMs() - failed, 2000);
    EXPECT_NE(err.str().find("script line 1: wait-for: still not there after 2 s: \"tf_probeStatus\" shows \"later\""),
        std::string::npos)
        << err.str();
    err.str("");
    EXPECT_EQ(run("wait-for mc_home.tf_rate 0.5\n"), HeadlessDriver::EXIT_SCRIPT_ERROR);
    EXPECT_NE(err.str().find("\"mc_home.tf_rate\" cannot take touches"), std::string::npos) << err.str();
    err.str("");
    // Asking for a text on something that has none is an error of its own, not a wait that merely
    // ran out.
    EXPECT_EQ(run("wait-for mc_home.btn_config \"x\" 1\n"), HeadlessDriver::EXIT_SCRIPT_ERROR);
    EXPECT_NE(err.str().find("is not a text field"), std::string::npos) << err.str();
}

TEST(AppBackendTest, AHeadlessRunHasABackendOnlyWhenAskedAndBadSettingsStopTheStart)
{
    TempFolder folder;
    // Adds flags to a valid headless command line. The result must parse: std::get throws on an
    // Error, and so a flag refused by the parser would not be mistaken for one refused by the App.
    auto options = [&](std::vector<std::string> extra) {
        std::vector<std::string> args {"--headless", "--script", "-", "--data-dir", folder.path().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::get<CommandLine>(CommandLine::parse(args));
    };
    {
        // Each App has a block of its own, so that it is destroyed before the next one opens the
        // same data folder.
        App app(options({}));
        EXPECT_EQ(app.backend->settings().mode, net::BackendMode::None);
        EXPECT_EQ(app.backend->database(), nullptr);
    }
    {
        App app(options({"--backend", "http://127.0.0.1:9"}));
        EXPECT_EQ(app.backend->settings().mode, net::BackendMode::Remote);
        EXPECT_EQ(app.backend->settings().databaseUrl, "http://127.0.0.1:9");
        EXPECT_NE(app.backend->database(), nullptr);
    }
    fs::path const settings = folder.path() / "backend.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the App reads it. The 7 is a number where an address in text is wanted, and the error
    // must name that property.
    std::ofstream(settings) << R"({"backend": "remote", "databaseUrl": 7})";
    try {
        App app(options({"--backend-settings", settings.string()}));
        ADD_FAILURE() << "a bad settings file was accepted";
    } catch (BackendSettingsError const& error) {
        EXPECT_NE(std::string(error.what()).find("databaseUrl"), std::string::npos) << error.what();
    }
}

TEST_F(HeadlessDriverTest, PrintTreeAndPrintSaveWriteWhatTheyFind)
{
    ASSERT_EQ(run("wait 5\nprint-tree\n"), HeadlessDriver::EXIT_OK) << err.str();
    // The line break and the spaces in the searched text pin the depth: two spaces a level, so
    // mc_main is one level down and mc_home two. For the subtree below, the named object becomes
    // the root and starts at column 0.
    EXPECT_NE(out.str().find("\n  mc_main Container"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\n    mc_home Container"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("text=\"v.0.1.0\""), std::string::npos);

    out.str("");
    ASSERT_EQ(run("print-tree mc_home.mc_itemMode\n"), HeadlessDriver::EXIT_OK) << err.str();
    EXPECT_EQ(out.str().rfind("mc_itemMode Container", 0), 0u) << out.str();
    EXPECT_NE(out.str().find("\n  btn_normalMode Button"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("btn_itemMode"), std::string::npos) << "only the subtree";
    EXPECT_EQ(run("print-tree mc_nothing\n"), HeadlessDriver::EXIT_SCRIPT_ERROR);

    // Cleared because the tree is not JSON and printedLines would throw on it. A key missing from
    // the save is no error and prints null, whereas a missing object ends the script.
    out.str("");
    ASSERT_EQ(run("print-save _noSuchKey\n"), HeadlessDriver::EXIT_OK) << err.str();
    auto const lines = printedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["key"], "_noSuchKey");
    EXPECT_TRUE(lines[0]["value"].is_null());
}

TEST_F(HeadlessDriverTest, ShotWritesTheFrameAndReportsAPathItCannotWrite)
{
    fs::path const png = folder.path() / "shots" / "a.png";
    // The shots folder does not exist yet, so the command has to create it. The picture is 640 by
    // 1136 points at two pixels a point.
    ASSERT_EQ(run("shot " + png.string() + "\n"), HeadlessDriver::EXIT_OK) << err.str();
    auto const data = BitmapData::fromPng(png.string());
    EXPECT_EQ(data->width(), 1280);
    EXPECT_EQ(data->height(), 2272);

    fs::path const blocked = folder.path() / "file";
    std::ofstream(blocked) << "x";
    EXPECT_EQ(run("wait 0\nshot " + (blocked / "b.png").string() + "\n"), HeadlessDriver::EXIT_SCRIPT_ERROR);
    EXPECT_NE(err.str().find("script line 2: shot: "), std::string::npos) << err.str();
}

// What the window reports reaches the game: touches, the input method's preview and its
// committed text, and leaving and returning.
TEST_F(HeadlessDriverTest, WindowInputReachesTheStageTheFocusedFieldAndTheLifecycle)
{
    reachHome();
    Window::Handlers handlers = app.windowHandlers();
    TextField* field = &addProbeField();
    // The bounds are taken in the stage's own coordinates, which the window's pointer events use
    // too, and the middle of the box is well inside the field.
    Rect const box = field->boundsIn(nullptr);
    Point const at {box.x + box.width / 2, box.y + box.height / 2};
    handlers.pointerDown({at, 0});
    handlers.pointerUp({at, 0});
    ASSERT_TRUE(field->focused()) << "a press on the field focuses it";

    // The preview must be kept apart from the text, which stays empty until something is
    // committed. An empty preview then clears it, and the committed text arrives as a separate
    // call.
    handlers.composition("\xE3\x81\x8B"); // still being composed
    EXPECT_EQ(field->composition(), "\xE3\x81\x8B");
    EXPECT_EQ(field->text(), "");
    handlers.composition("");
    handlers.text({"\xE5\x8A\xA0"});
    EXPECT_EQ(field->composition(), "");
    EXPECT_EQ(field->text(), "\xE5\x8A\xA0");

    std::vector<std::string> events;
    app.lifecycle.onDeactivate([&] { events.push_back("deactivate"); });
    app.lifecycle.onActivate([&] { events.push_back("activate"); });
    handlers.deactivate();
    handlers.activate();
    EXPECT_EQ(events, (std::vector<std::string> {"deactivate", "activate"}));
}

TEST(AppTest, FlagsReachTheClockTheLanguageTheRandomSourceAndTheDataFolder)
{
    // One list of draws for each language. Both runs use seed 7, so the 20 numbers must agree; a
    // draw made at start-up in one language only would shift its sequence and show up here.
    std::vector<double> draws[2];
    for (char const* lang : {"ja", "en"}) {
        TempFolder data;
        auto parsed = CommandLine::parse({"--headless", "--script", "-", "--data-dir", data.path().string(), "--lang",
            lang, "--seed", "7", "--start-time", "2025-03-07T09:00:00+09:00"});
        App app(std::get<CommandLine>(parsed));
        SCOPED_TRACE(lang);
        // 09:00 at +09:00 is midnight UTC on 7 March 2025. The clock is virtual and nothing has
        // advanced it, so the exact value can be expected.
        EXPECT_DOUBLE_EQ(app.loop.clock().nowMs(), 1741305600000);
        EXPECT_EQ(app.appInfo->languageCode(), lang);
        EXPECT_FALSE(fs::is_empty(data.path())) << "the save store lives in the given folder";
        auto& seen = draws[std::string(lang) == "ja" ? 0 : 1];
        for (int i = 0; i < 20; ++i)
            seen.push_back(getRandomNum(0, 1'000'000, app.random));
    }
    EXPECT_EQ(draws[0], draws[1]) << "one seed, one sequence";
}

TEST(AppTest, AppScaleIsThreeOnlyForLargeIPhones)
{
    struct Case {
        char const* os;
        double shorter;
        double scale;
    };
    // Both conditions are needed for 3: the same iPhone gives 2 at 750, and 1290 gives 2 when the
    // last word is 16. An empty system name must give 2 as well and not fail.
    Case const cases[] = {
        {"iOS 17.2 iPhone15,3", 1290, 3},
        {"iOS 17.2 iPhone15,3", 750, 2},
        {"iPhone OS 16", 1290, 2}, // only the last word counts
        {"Android 14 Pixel 8", 1080, 2},
        {"", 1440, 2},
    };
    for (auto const& c : cases)
        EXPECT_EQ(App::getAppScale(c.os, c.shorter), c.scale) << c.os << " " << c.shorter;
}

TEST(AppTest, ABrokenSceneFileStopsStartUpNamingFileAndNode)
{
    TempFolder data;
    TempFolder assets;
    // The App is pointed at an assets folder made for this test, with no symbols and a single
    // scene, so the child of the unknown kind "sprite" is what stops the start.
    fs::create_directories(assets.path() / "symbols");
    fs::create_directories(assets.path() / "scenes");
    std::ofstream(assets.path() / "scenes" / "broken.json")
        << R"({"screens": {"mc_broken": {"kind": "container", "children": [{"kind": "sprite", "name": "mc_x"}]}}})";
    try {
        App app(headlessOptions(data.path()), assets.path());
        FAIL() << "a broken scene was accepted";
    } catch (SceneError const& error) {
        EXPECT_NE(error.file().find("broken.json"), std::string::npos) << error.what();
        EXPECT_NE(error.nodePath().find("mc_x"), std::string::npos) << error.what();
        EXPECT_EQ(error.property(), "kind");
    }
}

// The whole program on a short journey: the first launch's help, the home, the settings over it.
// Written to <build>/tests/app-output/out/, kept for people to look at.
TEST(HeadlessProgramTest, HomeScriptWritesScreenshotsOfTheGame)
{
    TempFolder data;
    // Each run works in a folder of its own, so that two runs of the tests at once cannot read
    // each other's pictures; the last finished run leaves its pictures in app-output/out.
    fs::path const output = fs::path(VEXLO_BIN_DIR).parent_path() / "tests" / "app-output";
    fs::path const work = output / ("run-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    // The cd makes relative paths in the script, and out.txt and err.txt, land in the work folder.
    // The fixed seed, language and start time make the pictures the same from run to run.
    std::string const command = "cd '" + work.string() + "' && '" VEXLO_BIN_DIR "/vexlo' --headless --script '"
        + std::string(VEXLO_SOURCE_ASSETS) + "/../tests/game/scripts/home-settings.txt' --data-dir '"
        + data.path().string() + "' --lang ja --seed 1 --start-time 2025-03-07T09:00:00+09:00 > out.txt 2> err.txt";
    int const status = std::system(command.c_str());
    // std::system returns a wait status and not the exit code, so it must first be known that the
    // shell exited normally before WEXITSTATUS means anything.
    ASSERT_TRUE(WIFEXITED(status));
    std::ifstream errors(work / "err.txt");
    std::string const errorText((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    ASSERT_EQ(WEXITSTATUS(status), 0) << errorText;

    // Colours within rounding of the premultiplied drawing.
    auto near = [](std::uint32_t pixel, std::uint32_t rgb) {
        // Compares the three colour bytes and leaves out the alpha in the top byte. Each may be
        // off by 2: 0x6395D8 passes for 0x6197D8, but 0x6497D8 does not, since 0x64 and 0x61 are 3
        // apart.
        for (int shift : {0, 8, 16}) {
            int const a = static_cast<int>((pixel >> shift) & 0xFF);
            int const b = static_cast<int>((rgb >> shift) & 0xFF);
            if (std::abs(a - b) > 2)
                return false;
        }
        return true;
    };
    auto const home = BitmapData::fromPng((work / "out" / "home.png").string());
    ASSERT_EQ(home->width(), 1280);
    // The Normal Mode colour behind the panels, in the top-left corner.
    EXPECT_TRUE(near(home->pixel(4, 4), 0x6197D8));
    // The settings sit on the cover of the mode's own colour, which hides the home's white
    // panels: the home's player panel is gone, and the settings panel is white.
    auto const settings = BitmapData::fromPng((work / "out" / "settings.png").string());
    // Positions are in points and doubled to pixels: (600, 100) is pixel (1200, 200). The same
    // spot must be white at home and not white under the settings, which shows that the cover
    // really hides the panel.
    EXPECT_TRUE(near(home->pixel(2 * 600, 2 * 100), 0xFFFFFF));
    EXPECT_FALSE(near(settings->pixel(2 * 600, 2 * 100), 0xFFFFFF));
    EXPECT_TRUE(near(settings->pixel(2 * 300, 2 * 600), 0xFFFFFF));

    std::ifstream printed(work / "out.txt");
    std::string first;
    std::getline(printed, first);
    EXPECT_EQ(nlohmann::json::parse(first)["text"], "設定");

    std::error_code ignored;
    // The old pictures go first, because a folder cannot be renamed onto one that is not empty.
    // Errors are ignored, so another run doing the same at that moment does not fail this one. A
    // failed ASSERT returns before this point, and the work folder then stays with its err.txt.
    fs::remove_all(output / "out", ignored);
    fs::rename(work / "out", output / "out", ignored);
    fs::remove_all(work, ignored);
}

TEST(HeadlessProgramTest, BadScriptAndBadFlagsExitWithTwo)
{
    TempFolder data;
    std::string const vexlo = "'" VEXLO_BIN_DIR "/vexlo'";
    std::string const dir = " --data-dir '" + data.path().string() + "'";
    struct Case {
        std::string command;
        int code;
    };
    // In a pipe the shell reports the status of the last command, so the code is the program's and
    // not echo's. The run on the real clock really waits, hence only 0.05 s.
    Case const cases[] = {
        {"echo 'jump' | " + vexlo + " --headless --script -" + dir, 2},
        {"echo 'tap nowhere' | " + vexlo + " --headless --script -" + dir, 2},
        {vexlo + " --headless --script /nonexistent/script.txt" + dir, 2},
        {vexlo + " --colour purple", 2},
        {"echo 'wait 1' | " + vexlo + " --headless --script -" + dir, 0},
        {"echo 'wait 0.05' | " + vexlo + " --headless --clock real --script -" + dir, 0},
    };
    for (auto const& c : cases) {
        // In a pipe the redirection belongs to the last command, so it silences the program and
        // leaves echo's output going into it.
        int const status = std::system((c.command + " > /dev/null 2>&1").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.command;
        EXPECT_EQ(WEXITSTATUS(status), c.code) << c.command;
    }
}

} // namespace
} // namespace vexlo
