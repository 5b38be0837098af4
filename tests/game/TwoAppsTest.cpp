// Two players in one process, as the online tests of two clients need: each App with its own
// data folder, both on one virtual-clock loop and one parse of the scenes and symbols. Nothing of
// one (frames, randomness, saves, display objects and their pictures) may reach the other.

#include "ShellTestSupport.h"
#include "app/Screens.h"
#include "match/Countdown.h"
#include "match/MatchFlow.h"
#include "runtime/Bitmap.h"
#include "runtime/BitmapData.h"
#include "runtime/Button.h"
#include "runtime/Random.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexlo::testing {
namespace {

constexpr double START_MS = 1741305600000; // 2025-03-07T09:00:00+09:00
constexpr std::uint64_t SEED = 11; // single play at level 3: the computer's secret is 370

CommandLine optionsFor(TempFolder const& folder)
{
    return std::get<CommandLine>(
        CommandLine::parse({"--headless", "--script", "-", "--data-dir", folder.path().string(), "--lang", "ja",
            "--seed", std::to_string(SEED), "--start-time", "2025-03-07T09:00:00+09:00"}));
}

class TwoAppsTest : public ::testing::Test {
protected:
    void advance(double seconds) { loop.advance(seconds * 1000); }
    // The same driver commands for both players (waits belong to the shared loop: advance()).
    void both(std::string const& script)
    {
        for (auto* driver : {&driverA, &driverB}) {
            err.str("");
            ASSERT_EQ(driver->runText(script), HeadlessDriver::EXIT_OK) << err.str();
        }
    }

    TempFolder folderA;
    TempFolder folderB;
    VirtualClock clock {START_MS};
    EventLoop loop {clock};
    std::shared_ptr<SymbolLibrary const> library = App::loadLibrary(VEXLO_SOURCE_ASSETS);
    App a {optionsFor(folderA), loop, library};
    App b {optionsFor(folderB), loop, library};
    std::ostringstream outA;
    std::ostringstream outB;
    std::ostringstream err;
    HeadlessDriver driverA {a, outA, err};
    HeadlessDriver driverB {b, outB, err};
};

TEST_F(TwoAppsTest, EachStageSendsFramesOnlyToItsOwnListeners)
{
    // Detached helpers, as the confetti is before it is shown: the stage they listen on decides.
    Shape onA;
    Shape onB;
    int framesA = 0;
    int framesB = 0;
    onA.onFrame(a.stage, [&](Event&) { ++framesA; });
    onB.onFrame(b.stage, [&](Event&) { ++framesB; });
    advance(1);
    EXPECT_EQ(framesA, 60);
    EXPECT_EQ(framesB, 60);
}

TEST(TwoAppsOnTheirOwnLoopsTest, OneAppsLoopDrivesNothingOfTheOther)
{
    TempFolder folderA;
    TempFolder folderB;
    App a(optionsFor(folderA));
    App b(optionsFor(folderB));
    Shape onB;
    int framesB = 0;
    onB.onFrame(b.stage, [&](Event&) { ++framesB; });
    double const bTime = b.loop.timeMs();
    a.loop.advance(1000);
    EXPECT_EQ(framesB, 0);
    EXPECT_EQ(b.loop.timeMs(), bTime);
    b.loop.advance(1000);
    EXPECT_EQ(framesB, 60);
}

TEST_F(TwoAppsTest, DrawingOnOneDoesNotShiftTheOthersSequence)
{
    std::vector<double> drawsA;
    std::vector<double> drawsB;
    for (int i = 0; i < 20; ++i)
        drawsA.push_back(getRandomNum(0, 1'000'000, a.random));
    for (int i = 0; i < 20; ++i)
        drawsB.push_back(getRandomNum(0, 1'000'000, b.random));
    EXPECT_EQ(drawsA, drawsB) << "one seed, one sequence each";
}

TEST_F(TwoAppsTest, SavesStayInTheirOwnFolder)
{
    advance(5);
    double const before = b.data._playCount;
    a.data.setAndStore(a.data._playCount, 42);
    a.data.flush();
    EXPECT_EQ(a.store->readAsJson("_playCount"), "42");
    EXPECT_NE(b.store->readAsJson("_playCount"), "42");
    EXPECT_EQ(b.data._playCount, before);
}

// Both draw the same buttons, so their pictures share pixel memory; what one App does to its
// pictures or to the objects made from the shared library stays its own.
TEST_F(TwoAppsTest, WhatOneDoesToItsPicturesAndObjectsNeverShowsInTheOther)
{
    advance(5);
    a.help.hideHelp();
    b.help.hideHelp();
    advance(1);
    auto const pictureOf = [](App& app, char const* button) -> BitmapData& {
        auto& shown = dynamic_cast<Button&>(app.screens.home().require(button));
        auto* bitmap = displayCast<Bitmap>(shown.upState());
        if (!bitmap || !bitmap->bitmapData())
            throw std::runtime_error(std::string(button) + " is not drawn as a picture");
        return *bitmap->bitmapData();
    };
    char const* const single = "mc_normalMode.btn_singlePlay";
    char const* const random = "mc_normalMode.btn_randomMatch";
    BitmapData& singleA = pictureOf(a, single);
    BitmapData& singleB = pictureOf(b, single);
    BitmapData& randomA = pictureOf(a, random);
    BitmapData& randomB = pictureOf(b, random);
    ASSERT_NE(&singleA, &singleB);
    ASSERT_EQ(singleA.surface(), singleB.surface()) << "drawn alike, held once";
    ASSERT_EQ(randomA.surface(), randomB.surface());
    int const x = singleB.width() / 2;
    int const y = singleB.height() / 2;
    std::uint32_t const singleColour = singleB.pixel(x, y);
    ASSERT_NE(singleColour, 0xFFFF00FFu);

    singleA.fill(0xFFFF00FF);
    randomA.dispose();
    EXPECT_EQ(singleA.pixel(x, y), 0xFFFF00FFu);
    EXPECT_EQ(singleB.pixel(x, y), singleColour);
    EXPECT_EQ(randomA.width(), 0);
    EXPECT_GT(randomB.width(), 0);
    std::string const shot = (folderB.path() / "home.png").string();
    EXPECT_NO_THROW(b.writeScreenshot(shot)) << "B still draws its pictures";

    // A's label changed on A's object: B's copy of the screen and a fresh one keep the scene's text.
    auto& labelA = dynamic_cast<TextField&>(a.screens.home().require("mc_normalMode.tf_singlePlay"));
    auto& labelB = dynamic_cast<TextField&>(b.screens.home().require("mc_normalMode.tf_singlePlay"));
    std::string const sceneText = labelB.text();
    labelA.setText("changed in A");
    EXPECT_EQ(labelB.text(), sceneText);
    auto const fresh = library->createScreen("mc_home");
    EXPECT_EQ(dynamic_cast<TextField&>(fresh->require("mc_normalMode.tf_singlePlay")).text(), sceneText);
}

// Both players win the same single play side by side, through the touch path: the same seed
// gives both the same computer secret, and neither one's play disturbs the other's.
TEST_F(TwoAppsTest, BothPlayTheSameSinglePlayToItsWin)
{
    advance(5);
    both("tap mc_help.btn_back\n");
    advance(1);
    both("tap mc_home.mc_normalMode.btn_singlePlay\n");
    advance(0.5);
    both("tap mc_singlePlay.btn_3\n");
    advance(2);
    both("type 012\n");
    advance(0.1);
    both("tap mc_game.mc_buttons.btn_enter\n");
    advance(2);
    both("type 456\ntap mc_game.mc_buttons.btn_enter\n");
    advance(6.2);
    both("type 135\ntap mc_game.mc_buttons.btn_enter\n");
    advance(6);
    both("type 370\ntap mc_game.mc_buttons.btn_enter\n");
    advance(5.5);
    advance(3.5);
    both("print mc_game.tf_message\nprint-save _record\n");
    EXPECT_NE(outA.str().find("勝ち"), std::string::npos) << outA.str();
    EXPECT_EQ(outA.str(), outB.str());
    EXPECT_FALSE(a.matchFlow._duringGame);
    EXPECT_FALSE(b.matchFlow._duringGame);
}

// One player leaves the process mid-match (its App ends) while the other goes on: nothing of the
// ended App (its countdown tick, the computer's pending move, its frames) may run on the loop.
TEST(TwoAppsOnOneLoopTest, AnAppEndingMidMatchLeavesNothingOnTheLoop)
{
    TempFolder folderA;
    TempFolder folderB;
    VirtualClock clock {START_MS};
    EventLoop loop {clock};
    App a(optionsFor(folderA), loop);
    auto b = std::make_unique<App>(optionsFor(folderB), loop);
    std::ostringstream out;
    std::ostringstream err;
    {
        HeadlessDriver driver(*b, out, err);
        loop.advance(5000);
        ASSERT_EQ(
            driver.runText("tap mc_help.btn_back\nwait 1\ntap mc_home.mc_normalMode.btn_singlePlay\nwait 0.5\n"
                           "tap mc_singlePlay.btn_3\nwait 2\ntype 012\ntap mc_game.mc_buttons.btn_enter\nwait 2\n"),
            HeadlessDriver::EXIT_OK)
            << err.str();
    }
    ASSERT_TRUE(b->matchFlow._duringGame);
    ASSERT_TRUE(b->countdown.timerTicking());
    b.reset();
    // Past the end of the move's countdown and every step the computer could have pending.
    loop.advance(90'000);
    std::ostringstream outA;
    HeadlessDriver driverA(a, outA, err);
    EXPECT_EQ(driverA.runText("tap mc_help.btn_back\nwait 1\ntap mc_home.mc_normalMode.btn_singlePlay\n"),
        HeadlessDriver::EXIT_OK)
        << err.str();
}

} // namespace
} // namespace vexlo::testing
