// What a player waits for: the launch up to the first frame of the splash and up to a home
// screen that takes touches, and the frame times of the match screen while the boards slide in
// and while the confetti flies, drawn at 2 pixels a point.
//
// The game runs headless on its virtual clock, so the prescribed waits (initApp one second
// after the launch, the splash's three seconds) cost nothing here: what is measured is the work
// the game does, frame after frame, to get there. A window adds the upload of each frame to the
// screen (about 1 to 1.6 ms, see the stack notes) on top of the frame times measured here.
//
//   vexlo-bench-game                 the benchmarks (Google Benchmark flags apply)
//
// The cold launch starts this program anew (--cold-launch makes a returning player's save, then
// starts the measured process with --cold-launch-in FOLDER START_NS, which prints its phases in
// milliseconds, the start of the process itself included).

#include "GameBenchSupport.h"
#include "app/App.h"
#include "app/PlayerData.h"
#include "app/Screens.h"
#include "game/CommandLine.h"
#include "game/HeadlessDriver.h"
#include "game/StartUp.h"
#include "match/MatchFlow.h"
#include "match/MatchScreen.h"
#include "match/ReviewScreen.h"
#include "rules/MatchTranscript.h"
#include "runtime/Renderer.h"
#include "ui/ConfettiParticle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::msSince;

std::unique_ptr<App> launch(fs::path const& folder, std::string const& lang = "ja")
{
    auto parsed = CommandLine::parse(
        {"--headless", "--script", "-", "--data-dir", folder.string(), "--lang", lang, "--seed", "7"});
    return std::make_unique<App>(std::get<CommandLine>(parsed));
}

// A player who has played before: the home opens without the first-launch help over it.
void makeReturningPlayer(fs::path const& folder)
{
    auto app = launch(folder);
    bench::markReturningPlayer(*app);
}

void run(App& app, std::string const& script)
{
    std::ostringstream out;
    std::ostringstream err;
    HeadlessDriver driver(app, out, err);
    if (driver.runText(script) != HeadlessDriver::EXIT_OK)
        throw std::runtime_error("script failed: " + err.str());
}

void advanceOneFrame(App& app)
{
    app.loop.advance(EventLoop::FRAME_MS);
}

// The home is interactive when a touch on its Single Play button reaches the button (the splash
// cover takes every touch while it is up).
bool homeTakesTouches(App& app)
{
    if (!app.screens.built())
        return false;
    DisplayObject* button = app.screens.main().find("mc_home.mc_normalMode.btn_singlePlay");
    if (!button || !app.stage.canTakeTouches(*button))
        return false;
    Rect const box = button->boundsIn(nullptr);
    return app.stage.hitTarget({box.x + box.width / 2, box.y + box.height / 2}) == button;
}

struct LaunchTimes {
    double process = 0; // a new process up to main (cold launches only)
    double construct = 0; // the App and its launch script
    double toInitApp = 0; // the frames of the first second and initApp itself
    double splashFrame = 0; // drawing the first frame with the splash
    double toHome = 0; // the frames until the home takes touches
    double homeFrame = 0; // drawing that frame
    double splash() const { return process + construct + toInitApp + splashFrame; }
    double home() const { return splash() + toHome + homeFrame; }
};

// One launch of a returning player, measured phase by phase. Frames are stepped one by one so
// that the first frame after initApp and the first frame with a touchable home are the ones
// drawn.
LaunchTimes measureLaunch(fs::path const& folder, Renderer& renderer)
{
    LaunchTimes times;
    auto start = Clock::now();
    auto app = launch(folder);
    times.construct = msSince(start);

    start = Clock::now();
    for (int frame = 0; frame < 600 && !app->startUp.initAppDone(); ++frame)
        advanceOneFrame(*app);
    times.toInitApp = msSince(start);
    if (!app->startUp.initAppDone())
        throw std::runtime_error("initApp did not run within 10 s");

    start = Clock::now();
    renderer.render(app->stage);
    times.splashFrame = msSince(start);

    start = Clock::now();
    for (int frame = 0; frame < 600 && !homeTakesTouches(*app); ++frame)
        advanceOneFrame(*app);
    times.toHome = msSince(start);
    if (!homeTakesTouches(*app))
        throw std::runtime_error("the home did not take touches within 10 s");

    start = Clock::now();
    renderer.render(app->stage);
    times.homeFrame = msSince(start);
    return times;
}

void reportLaunch(benchmark::State& state, std::vector<LaunchTimes> const& runs)
{
    auto median = [&runs](auto part) {
        std::vector<double> values;
        for (auto const& run : runs)
            values.push_back(part(run));
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["splash_ms"] = median([](auto const& t) { return t.splash(); });
    state.counters["home_ms"] = median([](auto const& t) { return t.home(); });
    state.counters["process_ms"] = median([](auto const& t) { return t.process; });
    state.counters["construct_ms"] = median([](auto const& t) { return t.construct; });
    state.counters["initApp_ms"] = median([](auto const& t) { return t.toInitApp; });
    state.counters["splashFrame_ms"] = median([](auto const& t) { return t.splashFrame; });
    state.counters["toHome_ms"] = median([](auto const& t) { return t.toHome; });
    state.counters["homeFrame_ms"] = median([](auto const& t) { return t.homeFrame; });
}

// Launches within one process: fonts, the font cache and the scene files' parsing helpers are
// warm after the first.
void BM_WarmLaunch(benchmark::State& state)
{
    bench::BenchFolder folder("vexlo-game-bench");
    makeReturningPlayer(folder.path);
    Renderer renderer(2);
    std::vector<LaunchTimes> runs;
    for (auto _ : state) {
        auto const times = measureLaunch(folder.path, renderer);
        state.SetIterationTime(times.home() / 1000);
        runs.push_back(times);
    }
    reportLaunch(state, runs);
}
BENCHMARK(BM_WarmLaunch)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A launch as the player meets it: a new process each time (the program starts itself with
// --cold-launch), paying the font set-up and the first layout of every text.
void BM_ColdLaunch(benchmark::State& state)
{
    std::vector<LaunchTimes> runs;
    for (auto _ : state) {
        std::string const command = "/proc/" + std::to_string(::getpid()) + "/exe --cold-launch";
        FILE* child = ::popen(command.c_str(), "r");
        if (!child)
            throw std::runtime_error("cannot start " + command);
        LaunchTimes t;
        int const read = std::fscanf(child, "%lf %lf %lf %lf %lf %lf", &t.process, &t.construct, &t.toInitApp,
            &t.splashFrame, &t.toHome, &t.homeFrame);
        if (::pclose(child) != 0 || read != 6)
            throw std::runtime_error("the cold launch failed");
        state.SetIterationTime(t.home() / 1000);
        runs.push_back(t);
    }
    reportLaunch(state, runs);
}
BENCHMARK(BM_ColdLaunch)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

int coldLaunchOnce()
{
    bench::BenchFolder folder("vexlo-game-bench");
    makeReturningPlayer(folder.path);
    // The returning player's save is made by a first App; fonts are warmed by it too, so the
    // measured launch runs in a second process that has drawn nothing yet.
    auto const started = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
    std::string const command = "/proc/" + std::to_string(::getpid()) + "/exe --cold-launch-in " + folder.path.string()
        + " " + std::to_string(started.count());
    return std::system(command.c_str()) == 0 ? 0 : 1;
}

// `started` is when the parent started this process (steady clock, which all processes share).
int coldLaunchIn(fs::path const& folder, Clock::time_point started, Clock::time_point atMain)
{
    Renderer renderer(2);
    auto t = measureLaunch(folder, renderer);
    t.process = std::chrono::duration<double, std::milli>(atMain - started).count();
    std::printf("%f %f %f %f %f %f\n", t.process, t.construct, t.toInitApp, t.splashFrame, t.toHome, t.homeFrame);
    return 0;
}

// ---- frames of the match screen ----

struct FrameTimes {
    std::vector<double> ms;
    void report(benchmark::State& state)
    {
        std::sort(ms.begin(), ms.end());
        auto at = [this](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
        state.counters["frames"] = static_cast<double>(ms.size());
        state.counters["p50_ms"] = at(0.5);
        state.counters["p99_ms"] = at(0.99);
        state.counters["max_ms"] = ms.back();
    }
};

// One frame as the window has it: the loop's work for 1/60 s (tweens, timers, frame
// listeners), then the whole stage drawn.
double timedFrame(App& app, Renderer& renderer)
{
    auto const start = Clock::now();
    advanceOneFrame(app);
    renderer.render(app.stage);
    return msSince(start);
}

// From the home of a returning player to the set-up of a level 1 single-play match with the
// secret typed but not confirmed.
std::string const TO_SETUP = R"(tap mc_home.mc_normalMode.btn_singlePlay
wait 1
tap mc_singlePlay.btn_1
wait 1.5
type 123
)";
struct MatchFixture {
    MatchFixture()
        : renderer(2)
    {
        makeReturningPlayer(folder.path);
        app = launch(folder.path);
        run(*app, "wait 4.5\n");
        renderer.render(app->stage);
    }
    bench::BenchFolder folder {"vexlo-game-bench"};
    std::unique_ptr<App> app;
    Renderer renderer;
};

// Confirming the secret: the cards turn, the boards slide in after 0.9 s, the first turn starts
// at 1.3 s. 1.5 s of frames from the confirm cover all of it. Each match runs in a new App (the
// same returning player) whose screens have been drawn once before.
void BM_MatchFrameBoardSlide(benchmark::State& state)
{
    bench::BenchFolder folder("vexlo-game-bench");
    makeReturningPlayer(folder.path);
    FrameTimes frames;
    for (auto _ : state) {
        Renderer renderer(2);
        auto app = launch(folder.path);
        run(*app, "wait 4.5\n" + TO_SETUP);
        renderer.render(app->stage);
        run(*app, "tap mc_game.mc_buttons.btn_enter\n");
        double total = 0;
        for (int i = 0; i < 90; ++i) {
            double const ms = timedFrame(*app, renderer);
            frames.ms.push_back(ms);
            total += ms;
        }
        state.SetIterationTime(total / 1000);
    }
    frames.report(state);
}
BENCHMARK(BM_MatchFrameBoardSlide)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

// A burst of confetti over the match screen, added the way the end of a won match adds it (on
// top of the stage, time rate 60 / target frame rate), for its whole two seconds.
void BM_MatchFrameConfetti(benchmark::State& state)
{
    MatchFixture f;
    run(*f.app, TO_SETUP + "tap mc_game.mc_buttons.btn_enter\nwait 2\n");
    // The loop's own frames of the match so far drew nothing: draw the screen as it stands.
    f.renderer.render(f.app->stage);
    FrameTimes frames;
    for (auto _ : state) {
        f.app->stage.addChild(
            std::make_unique<ConfettiParticle>(f.app->stage, f.app->random, 0, 0, 60 / f.app->_targetFrameRate));
        double total = 0;
        for (int i = 0; i < 121; ++i) {
            double const ms = timedFrame(*f.app, f.renderer);
            frames.ms.push_back(ms);
            total += ms;
        }
        state.SetIterationTime(total / 1000);
    }
    frames.report(state);
}
BENCHMARK(BM_MatchFrameConfetti)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

// Item Mode: the Shuffle dialog open over the match screen, one second idle and then one
// second of a card dragged across the three slots and released, at scale 2.
void BM_MatchFrameItemDialogAndDrag(benchmark::State& state)
{
    bench::BenchFolder folder("vexlo-game-bench");
    {
        auto app = launch(folder.path);
        app->data.setAndStore(app->data._playCount, 3.0);
        app->data.setAndStore(app->data._watchedItemModeHelp, true);
        app->data.setAndStore(app->data._ruleMode, RuleMode::Item);
        app->data.flush();
    }
    FrameTimes frames;
    for (auto _ : state) {
        Renderer renderer(2);
        auto app = launch(folder.path);
        run(*app,
            "wait 4.5\ntap mc_home.mc_itemMode.btn_singlePlay\n"
            "wait 1\ntap mc_singlePlay.btn_1\nwait 1.5\ntap mc_game.mc_highLow\ntap mc_game.mc_shuffle\n"
            "type 123\ntap mc_game.mc_buttons.btn_enter\nwait 1.5\n");
        MatchFlow const& flow = app->matchFlow;
        for (int i = 0; i < 60 && !(flow.state._currentPlayer == 1 && app->matchScreen.keypadOn()); ++i)
            run(*app, "wait 0.5\n");
        run(*app, "tap mc_game.use_shuffle\nwait 0.5\n");
        if (app->matchScreen.items.openDialog() != "shuffle") {
            state.SkipWithError("the Shuffle dialog did not open");
            return;
        }
        renderer.render(app->stage);
        double total = 0;
        for (int i = 0; i < 60; ++i) {
            double const ms = timedFrame(*app, renderer);
            frames.ms.push_back(ms);
            total += ms;
        }
        DisplayObject const& card = app->stage.require("mc_main.mc_game.mc_shuffleDialog.mc_card1");
        Rect const bounds = card.boundsIn(nullptr);
        Point const start {bounds.x + bounds.width / 2, bounds.y + bounds.height / 2};
        app->stage.pointerDown({start, 0});
        for (int i = 0; i < 60; ++i) {
            auto const begin = Clock::now();
            app->stage.pointerMove({{start.x + 5 * i, start.y}, 0});
            double const ms = msSince(begin) + timedFrame(*app, renderer);
            frames.ms.push_back(ms);
            total += ms;
        }
        app->stage.pointerUp({{start.x + 300, start.y}, 0});
        state.SetIterationTime(total / 1000);
    }
    frames.report(state);
}
BENCHMARK(BM_MatchFrameItemDialogAndDrag)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// The review screen of a ten-turn 4-Digit match from the tap to its first frame: the record
// read, both sides analysed (5,040 secrets, the best of every guess each turn), the list built
// and the whole stage drawn. Each run opens it anew in an App that has drawn its home.
void BM_ReviewFirstFrame(benchmark::State& state)
{
    MatchFixture f;
    RandomSource random(5);
    MatchTranscript match;
    match.ruleMode = RuleMode::Four;
    match.secret1 = getRandomUniqueNum(4, random);
    match.secret2 = getRandomUniqueNum(4, random);
    match.result = "lose";
    for (int turn = 1; turn <= 10; ++turn) {
        for (int side = 1; side <= 2; ++side) {
            std::string const& target = side == 1 ? match.secret2 : match.secret1;
            std::string guess;
            do {
                guess = getRandomUniqueNum(4, random);
            } while (guess == target);
            match.events.push_back({turn, side, MatchEventKind::Guess, guess, scoreGuess(guess, target, 4)});
        }
    }
    f.app->data._matchReviews = {writeTranscript(match)};
    std::vector<double> times;
    for (auto _ : state) {
        auto const start = Clock::now();
        f.app->review.showKeptReview(0);
        f.renderer.render(f.app->stage);
        double const ms = msSince(start);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        f.app->review.hideReview();
        advanceOneFrame(*f.app);
        f.renderer.render(f.app->stage);
    }
    std::sort(times.begin(), times.end());
    state.counters["max_ms"] = times.back();
}
BENCHMARK(BM_ReviewFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vexlo

int main(int argc, char** argv)
{
    auto const atMain = std::chrono::steady_clock::now();
    try {
        std::string const mode = argc > 1 ? argv[1] : "";
        if (mode == "--cold-launch" && argc == 2)
            return vexlo::coldLaunchOnce();
        if (mode == "--cold-launch-in" && argc == 4)
            return vexlo::coldLaunchIn(
                argv[2], std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::stoll(argv[3]))), atMain);
        // A child started with the wrong arguments must not run the benchmarks (and start children) itself.
        if (mode.starts_with("--cold-launch"))
            throw std::runtime_error("bad arguments for " + mode);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (std::exception const& e) {
        std::fprintf(stderr, "vexlo-bench-game: %s\n", e.what());
        return 1;
    }
    return 0;
}
