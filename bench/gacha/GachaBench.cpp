// The gacha's animation at scale 2:
// - BM_GachaAnimation: the frames of whole rolls, one after another (avatar and frame machines in
//   turn, new items and duplicates), from the frame whose tap starts the roll (the draw, the
//   save, the prize picture rasterised) through the stages to 0.6 s after the reveal: the loop's
//   work for 1/60 s and the render of the stage. p50 and p99 of the frame time, the longest
//   frame, the roll's first frame on its own and the p99 of the frames of each stage.

#include "GameBenchSupport.h"
#include "app/App.h"
#include "game/CommandLine.h"
#include "progression/GachaScreen.h"
#include "progression/ShopScreen.h"
#include "runtime/Renderer.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace vexlo {
namespace {

namespace fs = std::filesystem;

// In the order of GachaScreen::Stage.
constexpr std::array<char const*, 7> STAGE_NAMES
    = {"idle", "waiting", "turning", "dropping", "pausing", "rising", "revealed"};

std::unique_ptr<App> launch(fs::path const& folder)
{
    auto parsed = CommandLine::parse(
        {"--headless", "--script", "-", "--data-dir", folder.string(), "--lang", "ja", "--seed", "1"});
    return std::make_unique<App>(std::get<CommandLine>(parsed));
}

double percentile(std::vector<double> sorted, double share)
{
    if (sorted.empty())
        return 0;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(static_cast<double>(sorted.size()) * share))];
}

void BM_GachaAnimation(benchmark::State& state)
{
    bench::BenchFolder folder("vexlo-gacha-bench");
    {
        auto first = launch(folder.path);
        bench::markReturningPlayer(*first);
    }
    auto app = launch(folder.path);
    app->_drawAhead = false;
    app->loop.advance(4500);
    Renderer renderer(2);
    renderer.render(app->stage);
    app->shop.showShop();

    std::vector<double> frameMs;
    std::vector<double> firstFrameMs;
    // By the stage the frame ended in.
    std::vector<double> byStage[STAGE_NAMES.size()];
    frameMs.reserve(1 << 18);
    double revealedFor = 0;
    bool frame = false;
    auto startRoll = [&] {
        app->data._ownedCoins = 1000000;
        app->shop.rollGacha({frame ? "btn_getFrame" : "btn_getAvatar"});
        frame = !frame;
        revealedFor = 0;
    };
    bool starting = true;
    for (auto _ : state) {
        auto const begin = bench::Clock::now();
        if (starting)
            startRoll();
        app->loop.advance(EventLoop::FRAME_MS);
        renderer.render(app->stage);
        double const ms = bench::msSince(begin);
        if (frameMs.size() < frameMs.capacity())
            frameMs.push_back(ms);
        if (starting)
            firstFrameMs.push_back(ms);
        byStage[static_cast<int>(app->gacha.stage())].push_back(ms);
        benchmark::DoNotOptimize(renderer.frame().surface());

        starting = false;
        if (app->gacha.stage() == GachaScreen::Stage::Revealed) {
            revealedFor += EventLoop::FRAME_MS / 1000;
            if (revealedFor >= 0.6) {
                state.PauseTiming();
                app->gacha.hideGacha();
                if (!app->shop.shown())
                    throw std::logic_error("the roll did not go back to the shop");
                starting = true;
                state.ResumeTiming();
            }
        } else if (app->gacha.stage() == GachaScreen::Stage::Idle) {
            throw std::logic_error("the roll did not start");
        }
    }
    state.counters["p50_ms"] = percentile(frameMs, 0.5);
    state.counters["p99_ms"] = percentile(frameMs, 0.99);
    state.counters["max_ms"] = percentile(frameMs, 1);
    state.counters["roll_start_p50_ms"] = percentile(firstFrameMs, 0.5);
    for (std::size_t i = 1; i < STAGE_NAMES.size(); ++i)
        state.counters[std::string(STAGE_NAMES[i]) + "_p99_ms"] = percentile(byStage[i], 0.99);
    state.counters["rolls"] = static_cast<double>(firstFrameMs.size());
}

BENCHMARK(BM_GachaAnimation)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace
} // namespace vexlo

BENCHMARK_MAIN();
