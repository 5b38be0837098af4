// The profile screen and the nickname filter:
// - BM_OpenProfile: from the tap's call to the first frame drawn at scale 2, in a new App (every
//   item drawn, rasterised and wrapped for the first time): the avatar tab the screen opens on
//   (28 items), then the frame tab (30 items, the largest) first opened after it, and the
//   screen opened again later in the run (the buttons are reused).
//   Past the splash and 1.5 s of the home, the lists were drawn ahead; "cold" opens the avatar
//   tab of an App that did not draw them (a tap before the drawing ahead is through).
// - BM_OpenProfilePhases: the cold first opening split into the avatar pictures, the screen and
//   the first render.
// - BM_HomeFrames: the loop's frames from launch to 4.5 s (splash, then home) with and without
//   the drawing ahead: the longest frame and the 99th percentile, the steps it took.
// - BM_ProfileScroll: frames of the frame list coasting after a flick, at scale 2 (the loop's
//   work for 1/60 s and the render), with the 99th percentile of the frame time.
// - BM_SanitizeNickname: sanitizeText of a 10-character nickname over the built-in list.

#include "GameBenchSupport.h"
#include "app/App.h"
#include "app/BannedWords.h"
#include "app/ItemOwnership.h"
#include "app/NicknameFilter.h"
#include "game/CommandLine.h"
#include "progression/ProfileIcons.h"
#include "progression/ProfileScreen.h"
#include "runtime/Renderer.h"
#include "ui/Scroll.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

namespace vexlo {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<App> launch(fs::path const& folder)
{
    auto parsed = CommandLine::parse(
        {"--headless", "--script", "-", "--data-dir", folder.string(), "--lang", "ja", "--seed", "1"});
    return std::make_unique<App>(std::get<CommandLine>(parsed));
}

// A returning player with a few items of each kind, some of them new, launched.
std::unique_ptr<App> collectorLaunched(fs::path const& folder, bool drawAhead)
{
    {
        auto first = launch(folder);
        bench::markReturningPlayer(*first);
        for (ItemKind kind : ITEM_KINDS)
            for (char const* id : {"3", "9", "17", "27"})
                addOwnedItem(first->data, kind, id, MarkNew::Yes);
        first->data.flush();
    }
    auto app = launch(folder);
    app->_drawAhead = drawAhead;
    return app;
}

// The same past the splash, on the home for 1.5 s.
std::unique_ptr<App> collectorAtHome(fs::path const& folder, bool drawAhead = true)
{
    auto app = collectorLaunched(folder, drawAhead);
    app->loop.advance(4500);
    if (app->stage.hitTarget({320, 900}) == nullptr)
        throw std::logic_error("the home is not what the benchmark expects");
    if (app->profile.warmedUp() != drawAhead)
        throw std::logic_error("the lists are not drawn ahead as the benchmark expects");
    return app;
}

enum Open { AvatarTab, FrameTabAfterwards, Again, AvatarTabCold };

void BM_OpenProfile(benchmark::State& state)
{
    auto const what = static_cast<Open>(state.range(0));
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        bench::BenchFolder folder("vexlo-profile-bench");
        auto app = collectorAtHome(folder.path, what != AvatarTabCold);
        Renderer renderer(2);
        renderer.render(app->stage);
        if (what == FrameTabAfterwards || what == Again)
            app->profile.showProfile();
        if (what == Again) {
            app->profile.showProfileList(ItemKind::Frame);
            app->profile.hideProfile();
            app->loop.advance(1000);
            renderer.render(app->stage);
        }
        state.ResumeTiming();
        auto const start = bench::Clock::now();
        if (what == FrameTabAfterwards) {
            app->profile.showProfileList(ItemKind::Frame);
        } else {
            app->profile.showProfile();
            if (what == Again)
                app->profile.showProfileList(ItemKind::Frame);
        }
        app->loop.advance(EventLoop::FRAME_MS);
        renderer.render(app->stage);
        times.push_back(bench::msSince(start));
        benchmark::DoNotOptimize(renderer.frame().surface());
        state.PauseTiming();
        app.reset();
        state.ResumeTiming();
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
}

BENCHMARK(BM_OpenProfile)
    ->ArgName("avatar=0,frame=1,again=2,cold=3")
    ->Arg(AvatarTab)
    ->Arg(FrameTabAfterwards)
    ->Arg(Again)
    ->Arg(AvatarTabCold)
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);

// Where a first opening's time goes: the 28 avatar pictures of the picture cache, then the
// screen with those pictures cached (the items drawn, rasterised and wrapped), then the first
// frame's render.
void BM_OpenProfilePhases(benchmark::State& state)
{
    double pictures = 0;
    double open = 0;
    double render = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::BenchFolder folder("vexlo-profile-bench");
        auto app = collectorAtHome(folder.path, false);
        Renderer renderer(2);
        renderer.render(app->stage);
        state.ResumeTiming();
        auto start = bench::Clock::now();
        for (CatalogItem const& item : itemCatalog(ItemKind::Avatar))
            app->profileIcons.charaPicture(item.id);
        pictures += bench::msSince(start);
        start = bench::Clock::now();
        app->profile.showProfile();
        app->loop.advance(EventLoop::FRAME_MS);
        open += bench::msSince(start);
        start = bench::Clock::now();
        renderer.render(app->stage);
        render += bench::msSince(start);
        state.PauseTiming();
        app.reset();
        state.ResumeTiming();
    }
    auto const runs = static_cast<double>(state.iterations());
    state.counters["pictures_ms"] = pictures / runs;
    state.counters["screen_ms"] = open / runs;
    state.counters["render_ms"] = render / runs;
}

BENCHMARK(BM_OpenProfilePhases)->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_HomeFrames(benchmark::State& state)
{
    bool const drawAhead = state.range(0) != 0;
    std::vector<double> frameMs;
    double steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::BenchFolder folder("vexlo-profile-bench");
        auto app = collectorLaunched(folder.path, drawAhead);
        std::size_t const builds = app->profileIcons.pictureBuilds();
        state.ResumeTiming();
        for (int frame = 0; frame < 270; ++frame) {
            auto const start = bench::Clock::now();
            app->loop.advance(EventLoop::FRAME_MS);
            frameMs.push_back(bench::msSince(start));
        }
        state.PauseTiming();
        if (app->profile.warmedUp() != drawAhead)
            throw std::logic_error("the lists are not drawn ahead as the benchmark expects");
        steps = static_cast<double>(app->profileIcons.pictureBuilds() - builds);
        app.reset();
        state.ResumeTiming();
    }
    std::sort(frameMs.begin(), frameMs.end());
    state.counters["max_ms"] = frameMs.back();
    state.counters["p99_ms"] = frameMs[std::min(frameMs.size() - 1, frameMs.size() * 99 / 100)];
    state.counters["p50_ms"] = frameMs[frameMs.size() / 2];
    state.counters["pictures"] = steps;
}

BENCHMARK(BM_HomeFrames)->ArgName("drawAhead")->Arg(0)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond);

// A flick up (or down) over the list: 10 moves of 40 points inside the window.
void flick(App& app, bool up)
{
    double const from = up ? 900 : 500;
    double const step = up ? -40 : 40;
    app.stage.pointerDown({{320, from}, 0});
    for (int i = 1; i <= 10; ++i) {
        app.loop.advance(EventLoop::FRAME_MS);
        app.stage.pointerMove({{320, from + step * i}, 0});
    }
    app.stage.pointerUp({{320, from + step * 10}, 0});
}

void BM_ProfileScroll(benchmark::State& state)
{
    bench::BenchFolder folder("vexlo-profile-bench");
    auto app = collectorAtHome(folder.path);
    app->profile.showProfile();
    app->profile.showProfileList(ItemKind::Frame);
    Renderer renderer(2);
    Scroll* scroll = app->profile.scroll();
    Container& list = app->profile.list(ItemKind::Frame);
    // Warm: every row drawn once at each place of the list.
    for (double y = scroll->max(); y >= scroll->min(); y -= 100) {
        list.setY(y);
        renderer.render(app->stage);
    }
    list.setY(scroll->max());
    bool up = true;
    flick(*app, up);
    if (scroll->motion() != Scroll::Motion::Inertial) {
        DisplayObject* hit = app->stage.hitTarget({320, 900});
        throw std::logic_error("the flick did not reach the list: " + (hit ? hit->path() : std::string("nothing")));
    }
    std::vector<double> frameMs;
    frameMs.reserve(1 << 18);
    for (auto _ : state) {
        if (scroll->motion() == Scroll::Motion::Idle) {
            state.PauseTiming();
            up = !up;
            flick(*app, up);
            state.ResumeTiming();
        }
        auto const start = bench::Clock::now();
        app->loop.advance(EventLoop::FRAME_MS);
        renderer.render(app->stage);
        if (frameMs.size() < frameMs.capacity())
            frameMs.push_back(bench::msSince(start));
        benchmark::DoNotOptimize(renderer.frame().surface());
    }
    std::sort(frameMs.begin(), frameMs.end());
    if (!frameMs.empty()) {
        state.counters["p50_ms"] = frameMs[frameMs.size() / 2];
        state.counters["p99_ms"] = frameMs[std::min(frameMs.size() - 1, frameMs.size() * 99 / 100)];
    }
}

BENCHMARK(BM_ProfileScroll)->Unit(benchmark::kMillisecond);

void BM_SanitizeNickname(benchmark::State& state)
{
    TextList const& words = builtInBannedWords();
    // Ten characters as the field counts them: Japanese and Latin with an emoji and an
    // ideographic space, and one word to mask.
    std::string const nickname = "たな\u3000ばかT\U0001F600ro";
    if (nicknameLength(nickname) != 10)
        throw std::logic_error("the nickname is not what the benchmark says");
    for (auto _ : state)
        benchmark::DoNotOptimize(sanitizeText(nickname, words));
    state.counters["words"] = static_cast<double>(words.size());
}

BENCHMARK(BM_SanitizeNickname)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vexlo

BENCHMARK_MAIN();
