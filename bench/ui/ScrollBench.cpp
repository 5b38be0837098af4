// A scroll list of 200 rows (a wrapped two-line text and a separator line each, as the notice
// panel builds them) coasting in a 760-point window: one frame is the Scroll's inertial step and
// a full render of the stage at scale 2. Reports the frame time's 99th percentile and the
// allocations per frame once the list has been drawn.

#include "MallocCounter.h"
#include "runtime/Renderer.h"
#include "runtime/Shape.h"
#include "runtime/Stage.h"
#include "runtime/TextField.h"
#include "ui/Scroll.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace vexlo {
namespace {

constexpr int ROWS = 200;
constexpr double MASK_TOP = 190;
constexpr double MASK_HEIGHT = 760;

struct ListScene {
    Stage stage;
    Container* list = nullptr;
    Shape* frame = nullptr;
    std::unique_ptr<Scroll> scroll;

    ListScene()
    {
        auto& panel = stage.emplace<Container>();
        // As after the game's touch rule: only the frame takes the touches.
        panel.setMouseEnabled(false);
        frame = &panel.emplace<Shape>();
        frame->setFill(0xFFFFFF);
        frame->drawRoundRect(0, 0, 560, 910, 24);
        frame->setPosition(40, 60);
        auto& mask = panel.emplace<Shape>();
        mask.setFill(0xFFFFFF);
        mask.drawRect(0, 0, 500, MASK_HEIGHT);
        mask.setPosition(70, MASK_TOP);
        list = &panel.emplace<Container>();
        list->setPosition(70, MASK_TOP);
        list->setMouseEnabled(false);
        double y = 0;
        for (int i = 0; i < ROWS; ++i) {
            auto& text = list->emplace<TextField>();
            TextFormat format = text.defaultTextFormat();
            format.size = 26;
            text.setDefaultTextFormat(format);
            text.setMultiline(true);
            text.setWordWrap(true);
            text.setMouseEnabled(false);
            text.setBoxSize(500, 40);
            text.setText("Notice " + std::to_string(i) + ": new avatars arrived with the update, and more.");
            text.setBoxSize(500, text.textHeight() + 6);
            text.setY(y);
            auto& line = list->emplace<Shape>();
            line.setFill(0xD5DCE8);
            line.drawRect(0, 0, 500, 2);
            line.setY(y + text.height() + 20);
            line.setMouseEnabled(false);
            y = line.y() + 22;
        }
        double const height = y - 20;
        scroll = std::make_unique<Scroll>(
            stage, *frame, &mask, *list, true, MASK_TOP + MASK_HEIGHT - (height + 9), MASK_TOP, 60, 1);
        stage.setMouseChildren(true);
        flick();
        if (scroll->motion() != Scroll::Motion::Dragging && scroll->motion() != Scroll::Motion::Inertial)
            throw std::logic_error("the flick did not reach the list");
    }

    // A fast flick up from wherever the list is: 12 moves of 40 points.
    void flick()
    {
        list->setY(MASK_TOP - 200);
        stage.pointerDown({{320, 900}, 0});
        for (int i = 1; i <= 12; ++i)
            stage.pointerMove({{320, 900.0 - 40 * i}, 0});
        stage.pointerUp({{320, 420}, 0});
    }
};

void BM_ScrollCoasting(benchmark::State& state)
{
    int const scale = static_cast<int>(state.range(0));
    ListScene scene;
    Renderer renderer(scale);
    // Warm: fonts, layouts and the text surfaces of every row, drawn once at each place of the
    // list, so that what is measured is coasting over rows already drawn.
    for (double y = scene.scroll->max(); y >= scene.scroll->min(); y -= 200) {
        scene.list->setY(y);
        renderer.render(scene.stage);
    }
    scene.flick();
    std::vector<double> frameMs;
    frameMs.reserve(1 << 20);
    std::uint64_t allocations = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        if (scene.scroll->motion() != Scroll::Motion::Inertial) {
            state.PauseTiming();
            scene.flick();
            // The first frames of a flick draw rows that were off screen before.
            scene.stage.dispatchFrame();
            renderer.render(scene.stage);
            state.ResumeTiming();
        }
        auto const before = bench::mallocCount();
        auto const start = std::chrono::steady_clock::now();
        scene.stage.dispatchFrame();
        renderer.render(scene.stage);
        auto const end = std::chrono::steady_clock::now();
        allocations += bench::mallocCount() - before;
        ++frames;
        if (frameMs.size() < frameMs.capacity())
            frameMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        benchmark::DoNotOptimize(renderer.frame().surface());
    }
    std::sort(frameMs.begin(), frameMs.end());
    if (!frameMs.empty()) {
        state.counters["p50_ms"] = frameMs[frameMs.size() / 2];
        state.counters["p99_ms"] = frameMs[std::min(frameMs.size() - 1, frameMs.size() * 99 / 100)];
    }
    if (!bench::mallocCountAvailable())
        state.SetLabel("allocation count unavailable under the address sanitizer");
    state.counters["allocs/frame"] = frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0;
    state.counters["rows"] = ROWS;
}

BENCHMARK(BM_ScrollCoasting)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The Scroll's own work: one inertial step without drawing.
void BM_ScrollStepOnly(benchmark::State& state)
{
    ListScene scene;
    scene.flick();
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        if (scene.scroll->motion() != Scroll::Motion::Inertial) {
            state.PauseTiming();
            scene.flick();
            state.ResumeTiming();
        }
        auto const before = bench::mallocCount();
        scene.stage.dispatchFrame();
        allocations += bench::mallocCount() - before;
    }
    state.counters["allocs/frame"]
        = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_ScrollStepOnly);

} // namespace
} // namespace vexlo

BENCHMARK_MAIN();
