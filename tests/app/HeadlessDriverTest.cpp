/*
 * Drives the app without a window by feeding it short text scripts, then checks the JSON and text
 * it prints, its error messages, its exit codes and the state left in the App. The fixture tests
 * work in-process through HeadlessDriver, the HeadlessProgramTest cases start the built executable
 * through a shell, and the remaining tests build an App from parsed flags or call it directly.
 * Within one fixture test the stage, the clock and both streams carry over from one run() to the
 * next, so later steps depend on what earlier scripts left behind. Each App stores into a
 * TempFolder declared before it, so the App is destroyed before its folder is deleted.
 */
#include "app/HeadlessDriver.h"

#include "app/App.h"
#include "app/SampleScreen.h"
#include "net/Backend.h"
#include "runtime/BitmapData.h"
#include "runtime/SceneLoader.h"
#include "runtime/TextField.h"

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
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string, and afterwards it holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "vexlo-driver-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        // Set only once the folder exists. If the constructor throws, the destructor does not run,
        // so nothing is deleted by mistake.
        _path = pattern;
    }
    ~TempFolder()
    {
        // The error_code overload reports a failed deletion through the code instead of throwing,
        // since an exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(_path, ignored);
    }
    fs::path const& path() const { return _path; }

private:
    fs::path _path;
};

// Language, seed and start time are fixed here so that texts, random draws and clock readings are
// the same on each run.
CommandLine headlessOptions(fs::path const& dataDir)
{
    auto parsed = CommandLine::parse({"--headless", "--script", "-", "--data-dir", dataDir.string(), "--lang", "ja",
        "--seed", "7", "--start-time", "2025-03-07T09:00:00+09:00"});
    // Throws std::bad_variant_access if parse() returned its other alternative, so a flag that
    // stops being accepted shows up here and not later in a test.
    return std::get<CommandLine>(parsed);
}

class HeadlessDriverTest : public ::testing::Test {
protected:
    HeadlessDriverTest()
        : app(headlessOptions(folder.path()))
        , driver(app, out, err)
    {
    }

    // Returns the driver's exit code. Output is appended to out and err; a test that wants only
    // the newest text must clear the stream with str("") first.
    int run(std::string const& script) { return driver.runText(script); }

    // Parses everything in out from its beginning, one JSON value per line, and gives an empty
    // vector for no output. A line that is not JSON makes parse() throw, so this cannot be used
    // while out holds print-tree text.
    std::vector<nlohmann::json> printedLines() const
    {
        std::vector<nlohmann::json> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

    // The order of these members matters: app needs the folder's path, and driver is built from
    // app and both streams, so it comes last. Destruction runs the other way, with the folder
    // removed at the end.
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
        {"wait 1\n\ntap mc_sample.btn_nothing\n", "script line 3: tap: no object \"mc_sample.btn_nothing\""},
        {"tap mc_sample.tf_title\n", "script line 1: tap: \"mc_sample.tf_title\" cannot take touches"},
        {"focus mc_sample.tf_title\n", "script line 1: focus: \"mc_sample.tf_title\" is not an editable text field"},
        {"print nowhere\n", "script line 1: print: no object \"nowhere\""},
    };
    for (auto const& c : cases) {
        // Without this, the search below could match a message left over from an earlier case.
        err.str("");
        EXPECT_EQ(run(c.script), HeadlessDriver::EXIT_SCRIPT_ERROR) << c.script;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
}

TEST_F(HeadlessDriverTest, ACoveredObjectCannotBeTapped)
{
    // This tap opens the dialog, which stays on the stage after run() returns and so is still
    // there for the second script.
    ASSERT_EQ(run("tap mc_sample.btn_dialog\n"), HeadlessDriver::EXIT_OK) << err.str();
    // The dialog's backdrop now lies over the sample button.
    EXPECT_EQ(run("tap mc_sample.btn_dialog\n"), HeadlessDriver::EXIT_SCRIPT_ERROR);
    EXPECT_NE(err.str().find("\"mc_sample.btn_dialog\" is covered by \"dialog.backdrop\""), std::string::npos)
        << err.str();
}

TEST_F(HeadlessDriverTest, TheSampleDialogAnswersAndClosesThroughRealTouches)
{
    // The dialog is opened twice. The first button answers and raises the count to 1, the second
    // closes without changing it. The second opening also shows that the first answer closed the
    // dialog, because a covered button would stop the script with an error.
    ASSERT_EQ(run("tap mc_sample.btn_dialog\n"
                  "print dialog.panel.tf_title\n"
                  "tap dialog.panel.btn_dialog1\n"
                  "print mc_sample.tf_status\n"
                  "tap mc_sample.btn_dialog\n"
                  "tap dialog.panel.btn_dialog2\n"),
        HeadlessDriver::EXIT_OK)
        << err.str();
    auto const lines = printedLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["text"], "確認");
    EXPECT_EQ(lines[0]["kind"], "TextField");
    EXPECT_EQ(lines[0]["path"], "dialog.panel.tf_title");
    EXPECT_EQ(lines[1]["text"], "こたえた回数: 1");
    EXPECT_EQ(app.sampleScreen->dialogAnswers(), 1);
    EXPECT_EQ(app.stage.child("dialog"), nullptr) << "the second button closes without answering";
}

TEST_F(HeadlessDriverTest, TypedTextReachesOnlyTheFocusedFieldWithinItsLimit)
{
    std::string unfocused;
    app.keyboard.onText([&](TextInput const& input) { unfocused += input.utf8; });
    // Traced through: 999 arrives with no focus and goes to the listener. The field then takes
    // five kana, two units for the emoji, and "1", "2" and a space, which makes 5 + 2 + 3 = 10, so
    // "# 3456" is dropped. The quotes keep the spaces in the typed text and are not typed
    // themselves. After blur, 7 goes to the listener again, giving "9997".
    ASSERT_EQ(run("type 999\n"
                  "tap mc_sample.tf_input\n"
                  "type ヴェクスロ😀\n"
                  "type \"12 # 3456\"\n"
                  "print mc_sample.tf_input\n"
                  "blur\n"
                  "type 7\n"
                  "focus mc_sample.tf_input\n"
                  "print mc_sample.tf_status\n"),
        HeadlessDriver::EXIT_OK)
        << err.str();
    auto const lines = printedLines();
    ASSERT_EQ(lines.size(), 2u);
    // Ten UTF-16 units: the astral emoji counts two, and the text stops where the limit is.
    EXPECT_EQ(lines[0]["text"], "ヴェクスロ😀12 ");
    EXPECT_EQ(lines[1]["text"], "入力: ヴェクスロ😀12 ");
    EXPECT_EQ(app.stage.focus(), &app.stage.require("mc_sample.tf_input"));
    EXPECT_EQ(unfocused, "9997") << "text typed with no field focused goes to the keyboard's listeners";
}

TEST_F(HeadlessDriverTest, InvalidUtf8FromTheScriptIsRepairedNotFatal)
{
    // The byte 0xFF can never occur in UTF-8, and 0xC3 opens a two-byte sequence that "(" cannot
    // complete. The closing print-tree checks that the repaired text can be written by that
    // command as well.
    ASSERT_EQ(run("focus mc_sample.tf_input\ntype ab\xff\xc3(\nprint mc_sample.tf_input\nprint-tree\n"),
        HeadlessDriver::EXIT_OK)
        << err.str();
    // Only the first line is read, because the print-tree text after it is not JSON and
    // printedLines() would throw on it.
    std::istringstream lines(out.str());
    std::string first;
    std::getline(lines, first);
    auto const printed = nlohmann::json::parse(first);
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(printed["text"].get<std::string>().rfind("ab", 0), 0u);
    EXPECT_NE(printed["text"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos) << "U+FFFD in place";
}

TEST_F(HeadlessDriverTest, PressShowsThePressedPictureAndADragThatLeavesIsNoTap)
{
    // The first print comes between press and release, so it catches the button while it is still
    // held.
    ASSERT_EQ(run("press mc_sample.btn_dialog\nprint mc_sample.btn_dialog\nrelease mc_sample.btn_dialog\n"
                  "print mc_sample.btn_dialog\n"),
        HeadlessDriver::EXIT_OK)
        << err.str();
    auto const lines = printedLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["state"], "down");
    EXPECT_NE(lines[1]["state"], "down");
    // Press and release on the same button made a tap, which opens the dialog. It has to go, or it
    // would cover the button for the drags below.
    app.displayUtils.disposeDialog();

    // The release point lies 400 units away from the start, outside the button, so no dialog may
    // open. The next drag moves only 20 by 10 and ends on the button.
    ASSERT_EQ(run("drag mc_sample.btn_dialog 0 -400 0.5\n"), HeadlessDriver::EXIT_OK) << err.str();
    EXPECT_EQ(app.stage.child("dialog"), nullptr);
    ASSERT_EQ(run("drag mc_sample.btn_dialog 20 10\n"), HeadlessDriver::EXIT_OK) << err.str();
    EXPECT_NE(app.stage.child("dialog"), nullptr) << "released on the button: a tap";
}

TEST_F(HeadlessDriverTest, WaitMovesTheVirtualClockAndBackgroundReportsBothEvents)
{
    std::vector<std::string> events;
    app.lifecycle.onDeactivate([&] { events.push_back("deactivate@" + std::to_string(app.loop.timeMs())); });
    app.lifecycle.onActivate([&] { events.push_back("activate@" + std::to_string(app.loop.timeMs())); });
    double const start = app.loop.timeMs();
    // The clock moves only by what the script asks: 1.5 s brings it to 1500 ms, where deactivate
    // fires, and 7 s in the background bring it to 8500 ms, where activate fires. Going offline
    // adds no time.
    ASSERT_EQ(run("wait 1.5\nbackground 7\noffline\n"), HeadlessDriver::EXIT_OK) << err.str();
    EXPECT_DOUBLE_EQ(app.loop.timeMs() - start, 8500);
    ASSERT_EQ(events.size(), 2u);
    // The expected time passes through the same std::to_string as the recorded one, so both carry
    // the same six decimals and can be compared as strings.
    EXPECT_EQ(events[0], "deactivate@" + std::to_string(start + 1500));
    EXPECT_EQ(events[1], "activate@" + std::to_string(start + 8500));
    EXPECT_FALSE(app.reachability.reachable());
    EXPECT_TRUE(app.backend->http().offline()) << "offline must cut the backend's network too";
    ASSERT_EQ(run("online\n"), HeadlessDriver::EXIT_OK);
    EXPECT_TRUE(app.reachability.reachable());
    EXPECT_FALSE(app.backend->http().offline());
}

TEST(AppBackendTest, AHeadlessRunHasABackendOnlyWhenAskedAndBadSettingsStopTheStart)
{
    TempFolder folder;
    auto options = [&](std::vector<std::string> extra) {
        std::vector<std::string> args {"--headless", "--script", "-", "--data-dir", folder.path().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::get<CommandLine>(CommandLine::parse(args));
    };
    {
        // Each App lives in its own block, so it has closed the shared data folder before the next
        // one opens it.
        App app(options({}));
        EXPECT_EQ(app.backend->settings().mode, net::BackendMode::None);
        EXPECT_EQ(app.backend->database(), nullptr);
    }
    {
        // Only the settings and the database pointer are looked at, so no server has to be
        // listening there.
        App app(options({"--backend", "http://127.0.0.1:9"}));
        EXPECT_EQ(app.backend->settings().mode, net::BackendMode::Remote);
        EXPECT_EQ(app.backend->settings().databaseUrl, "http://127.0.0.1:9");
        EXPECT_NE(app.backend->database(), nullptr);
    }
    fs::path const settings = folder.path() / "backend.json";
    // databaseUrl is a number where a string is expected. The temporary stream closes at the end
    // of the statement, so the file is complete before the App reads it.
    std::ofstream(settings) << R"({"backend": "remote", "databaseUrl": 7})";
    // Caught by hand, not with EXPECT_THROW, because the message must also name the offending key.
    try {
        App app(options({"--backend-settings", settings.string()}));
        ADD_FAILURE() << "a bad settings file was accepted";
    } catch (BackendSettingsError const& error) {
        EXPECT_NE(std::string(error.what()).find("databaseUrl"), std::string::npos) << error.what();
    }
}

TEST_F(HeadlessDriverTest, PrintTreeAndPrintSaveWriteWhatTheyFind)
{
    ASSERT_EQ(run("print-tree\n"), HeadlessDriver::EXIT_OK) << err.str();
    EXPECT_NE(out.str().find("  mc_sample Container"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("tf_title TextField"), std::string::npos);
    EXPECT_NE(out.str().find("text=\"ヴェクスロ\""), std::string::npos);

    // The full tree printed above contains tf_title, which would defeat the check that only the
    // subtree is printed.
    out.str("");
    ASSERT_EQ(run("print-tree mc_sample.mc_cards\n"), HeadlessDriver::EXIT_OK) << err.str();
    // Indentation counts from the chosen object: mc_cards starts at column 0 and its children are
    // indented by two spaces, although mc_cards is itself nested in the full tree.
    EXPECT_EQ(out.str().rfind("mc_cards Container", 0), 0u) << out.str();
    EXPECT_NE(out.str().find("\n  mc_card3 Container"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("tf_title"), std::string::npos) << "only the subtree";
    EXPECT_EQ(run("print-tree mc_nothing\n"), HeadlessDriver::EXIT_SCRIPT_ERROR);

    // Tree text has to be cleared before printedLines() parses the stream. A key that is not in
    // the save is no error: it prints null and the run succeeds.
    out.str("");
    ASSERT_EQ(run("print-save _noSuchKey\n"), HeadlessDriver::EXIT_OK) << err.str();
    auto const lines = printedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["key"], "_noSuchKey");
    EXPECT_TRUE(lines[0]["value"].is_null());
}

TEST_F(HeadlessDriverTest, ShotWritesTheFrameAndReportsAPathItCannotWrite)
{
    // The "shots" folder does not exist yet, so this also checks that the command creates the
    // folders it needs.
    fs::path const png = folder.path() / "shots" / "a.png";
    ASSERT_EQ(run("shot " + png.string() + "\n"), HeadlessDriver::EXIT_OK) << err.str();
    auto const data = BitmapData::fromPng(png.string());
    EXPECT_EQ(data->width(), 1280);
    EXPECT_EQ(data->height(), 2272);

    // A regular file stands where the path needs a folder, so the write fails whatever rights the
    // user has, even for root.
    fs::path const blocked = folder.path() / "file";
    std::ofstream(blocked) << "x";
    EXPECT_EQ(run("wait 0\nshot " + (blocked / "b.png").string() + "\n"), HeadlessDriver::EXIT_SCRIPT_ERROR);
    EXPECT_NE(err.str().find("script line 2: shot: "), std::string::npos) << err.str();
}

// What the window reports reaches the game: touches, the input method's preview and its
// committed text, and leaving and returning.
TEST_F(HeadlessDriverTest, WindowInputReachesTheStageTheFocusedFieldAndTheLifecycle)
{
    // These are the callbacks a real window would call; calling them directly tests the same route
    // without a window.
    Window::Handlers handlers = app.windowHandlers();
    auto* field = displayCast<TextField>(app.stage.find("mc_sample.tf_input"));
    // Stops the test here if the object is absent or of another type, before the pointer is used.
    ASSERT_NE(field, nullptr);
    Rect const box = field->boundsIn(nullptr);
    Point const at {box.x + box.width / 2, box.y + box.height / 2};
    handlers.pointerDown({at, 0});
    handlers.pointerUp({at, 0});
    ASSERT_TRUE(field->focused()) << "a press on the field focuses it";

    handlers.composition("\xE3\x81\x8B"); // still being composed
    EXPECT_EQ(field->composition(), "\xE3\x81\x8B");
    EXPECT_EQ(field->text(), "");
    // An empty preview ends the composition before the committed text arrives. The preview is kept
    // apart from text(), which stays empty until the commit.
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
    // Index 0 collects the draws made under "ja", index 1 those under "en". They match only if
    // starting the App takes equally many numbers from the random source in both languages.
    std::vector<double> draws[2];
    for (char const* lang : {"ja", "en"}) {
        TempFolder data;
        auto parsed = CommandLine::parse({"--headless", "--script", "-", "--data-dir", data.path().string(), "--lang",
            lang, "--seed", "7", "--start-time", "2025-03-07T09:00:00+09:00"});
        App app(std::get<CommandLine>(parsed));
        SCOPED_TRACE(lang);
        // Nine in the morning at +09:00 is midnight UTC of the same day, which is 1741305600
        // seconds after the epoch, here in milliseconds.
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
    // The first two rows differ only in the shorter side, 1290 against 750, and give 3 and 2: the
    // device name alone is not enough, and neither is a large screen, as the later rows show.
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
    fs::create_directories(assets.path() / "symbols");
    fs::create_directories(assets.path() / "scenes");
    // The outer container is valid and only its child has an unknown kind, so the error must point
    // at the nested node mc_x and not just at the screen.
    std::ofstream(assets.path() / "scenes" / "broken.json")
        << R"({"screens": {"mc_sample": {"kind": "container", "children": [{"kind": "sprite", "name": "mc_x"}]}}})";
    try {
        App app(headlessOptions(data.path()), assets.path());
        FAIL() << "a broken scene was accepted";
    } catch (SceneError const& error) {
        EXPECT_NE(error.file().find("broken.json"), std::string::npos) << error.what();
        EXPECT_NE(error.nodePath().find("mc_x"), std::string::npos) << error.what();
        EXPECT_EQ(error.property(), "kind");
    }
}

// The whole program on the sample script: the PNG it writes shows the dialog over the scene.
// Written to <build>/tests/app-output/out/sample-dialog.png, kept for people to look at.
TEST(HeadlessProgramTest, SampleScriptWritesAScreenshotOfTheDialog)
{
    TempFolder data;
    // Each run works in a folder of its own, so that two runs of the tests at once cannot read
    // each other's pictures; the last finished run leaves its pictures in app-output/out.
    fs::path const output = fs::path(VEXLO_BIN_DIR).parent_path() / "tests" / "app-output";
    fs::path const work = output / ("run-" + std::to_string(::getpid()));
    // Process numbers are reused, so a folder left by an earlier run that failed may already have
    // this name.
    fs::remove_all(work);
    fs::create_directories(work);
    // The program starts inside the work folder, so the relative "out" paths its script writes to
    // land there. The single quotes keep paths with spaces in one piece, and the two streams go to
    // files that are read back below.
    std::string const command = "cd '" + work.string() + "' && '" VEXLO_BIN_DIR "/vexlo' --headless --script '"
        + std::string(VEXLO_SOURCE_ASSETS) + "/../tests/app/scripts/sample-dialog.txt' --data-dir '"
        + data.path().string() + "' --lang ja --seed 1 --start-time 2025-03-07T09:00:00+09:00 > out.txt 2> err.txt";
    int const status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code. WEXITSTATUS has a meaning only after
    // WIFEXITED has confirmed a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    std::ifstream errors(work / "err.txt");
    std::string const errorText((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    ASSERT_EQ(WEXITSTATUS(status), 0) << errorText;

    auto const shot = BitmapData::fromPng((work / "out" / "sample-dialog.png").string());
    ASSERT_EQ(shot->width(), 1280);
    // The panel's grey at its left edge, inside the stage's middle row.
    EXPECT_EQ(shot->pixel(2 * 45, 2 * 568) & 0xFFFFFF, 0x333333u);
    // The backdrop darkens the scene: the top-left corner of the background is dimmed by 0.4 black.
    auto const plain = BitmapData::fromPng((work / "out" / "sample.png").string());
    // The same pixel is compared with and without the dialog, and only in its lowest byte. That
    // byte must be above 0 in the plain picture, since black cannot get darker.
    std::uint32_t const before = plain->pixel(4, 4);
    std::uint32_t const after = shot->pixel(4, 4);
    EXPECT_LT(after & 0xFF, before & 0xFF);

    std::ifstream printed(work / "out.txt");
    std::string first;
    std::getline(printed, first);
    EXPECT_EQ(nlohmann::json::parse(first)["text"], "確認");

    // The old folder is removed first because a rename onto a folder that is not empty fails.
    // Errors are ignored, as another run may be doing the same at this moment. After a failed
    // ASSERT these lines are not reached, so the run's folder stays for inspection.
    std::error_code ignored;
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
    // A pipeline's exit status is that of its last command, so the code checked is the program's
    // and not echo's. The two rows expecting 0 show that the same way of starting it can succeed;
    // the real-clock one waits only 0.05 s to stay quick.
    Case const cases[] = {
        {"echo 'jump' | " + vexlo + " --headless --script -" + dir, 2},
        {"echo 'tap nowhere' | " + vexlo + " --headless --script -" + dir, 2},
        {vexlo + " --headless --script /nonexistent/script.txt" + dir, 2},
        {vexlo + " --colour purple", 2},
        {"echo 'wait 1' | " + vexlo + " --headless --script -" + dir, 0},
        {"echo 'wait 0.05' | " + vexlo + " --headless --clock real --script -" + dir, 0},
    };
    for (auto const& c : cases) {
        int const status = std::system((c.command + " > /dev/null 2>&1").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.command;
        EXPECT_EQ(WEXITSTATUS(status), c.code) << c.command;
    }
}

} // namespace
} // namespace vexlo
