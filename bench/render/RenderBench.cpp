// Full redraws of the busy test scene (30 cards of six objects each: 211 objects, 60 text
// fields, 30 glows, 10 colour transforms) and the allocations of a static frame. The renderers
// here draw whole frames (damage tracking off), so the figures are the cost of drawing a screen
// anew; what a frame costs when only part of it changes is measured by vexlo-bench-screens.

#include "MallocCounter.h"
#include "runtime/Renderer.h"
#include "runtime/Shape.h"
#include "runtime/Stage.h"
#include "runtime/SymbolLibrary.h"
#include "runtime/TextField.h"

#include <functional>
#include <memory>

#include <benchmark/benchmark.h>

namespace vexlo {
namespace {

struct BusyScene {
    SymbolLibrary library;
    Stage stage;
    Container* screen = nullptr;
    BusyScene()
    {
        library.loadFile(std::string(VEXLO_SOURCE_ASSETS) + "/test-scenes/busy.json");
        screen = &stage.add(library.createScreen("mc_busy"));
    }
    void forEach(DisplayObject& object, std::function<void(DisplayObject&)> const& visit)
    {
        visit(object);
        if (auto* container = dynamic_cast<Container*>(&object))
            for (auto const& child : container->children())
                forEach(*child, visit);
    }
    void cacheCards(bool on)
    {
        for (auto const& child : screen->children())
            if (child->name().rfind("mc_card", 0) == 0)
                child->setCacheAsBitmap(on);
    }
};

enum class Mode { Static, CachedCards, EverythingChanges };

void busyScene(benchmark::State& state, Mode mode)
{
    int const scale = static_cast<int>(state.range(0));
    BusyScene scene;
    Renderer renderer(scale);
    renderer.setDamageTracking(false);
    if (mode == Mode::CachedCards)
        scene.cacheCards(true);
    std::vector<TextField*> fields;
    scene.forEach(*scene.screen, [&](DisplayObject& o) {
        if (auto* f = dynamic_cast<TextField*>(&o))
            fields.push_back(f);
    });
    renderer.render(scene.stage); // warm: fonts, layouts, caches
    for (auto _ : state) {
        if (mode == Mode::EverythingChanges)
            for (auto* f : fields)
                f->invalidate(); // every text surface and glow blur is rebuilt
        renderer.render(scene.stage);
        benchmark::DoNotOptimize(renderer.frame().surface());
    }
    state.counters["objects"] = 211;
}

void BM_BusyScene(benchmark::State& state)
{
    busyScene(state, Mode::Static);
}
void BM_BusySceneCachedCards(benchmark::State& state)
{
    busyScene(state, Mode::CachedCards);
}
void BM_BusySceneNothingCached(benchmark::State& state)
{
    busyScene(state, Mode::EverythingChanges);
}

BENCHMARK(BM_BusyScene)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BusySceneCachedCards)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BusySceneNothingCached)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Allocations per frame once a static scene has been drawn, drawn whole each time or (fourth
// argument 1) only where it changed: must be 0.
void BM_StaticFrameAllocations(benchmark::State& state)
{
    int const scale = static_cast<int>(state.range(0));
    BusyScene scene;
    if (state.range(1))
        scene.cacheCards(true);
    if (state.range(2)) {
        // 1: the scene seen through a list window, as scrolling lists are; 2: through a
        // rounded window (any other mask shape).
        auto& window = scene.stage.emplace<Shape>();
        window.setFill(0);
        if (state.range(2) == 1)
            window.drawRect(0, 100, 640, 800);
        else
            window.drawRoundRect(0, 100, 640, 800, 40);
        scene.screen->setMask(&window);
    }
    Renderer renderer(scale);
    renderer.setDamageTracking(state.range(3) != 0);
    renderer.render(scene.stage);
    renderer.render(scene.stage);
    std::uint64_t frames = 0;
    std::uint64_t const before = bench::mallocCount();
    for (auto _ : state) {
        renderer.render(scene.stage);
        ++frames;
    }
    std::uint64_t const allocations = bench::mallocCount() - before;
    if (!bench::mallocCountAvailable())
        state.SetLabel("allocation count unavailable under the address sanitizer");
    state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_StaticFrameAllocations)
    ->Args({1, 0, 0, 0})
    ->Args({2, 0, 0, 0})
    ->Args({2, 1, 0, 0})
    ->Args({2, 0, 1, 0})
    ->Args({2, 0, 2, 0})
    ->Args({2, 0, 0, 1})
    ->Unit(benchmark::kMillisecond);

// A screen of shadowed panels drawn for the first time, as the home is (blur 16, a panel every
// 135 points): every iteration changes all 16 panels, so every shadow is blurred again. With the
// second argument 1, half of them wait beyond the right edge, as the home's other mode panels do.
void BM_ShadowedPanelsRedrawn(benchmark::State& state)
{
    int const scale = static_cast<int>(state.range(0));
    Stage stage;
    std::vector<Shape*> panels;
    for (int i = 0; i < 16; ++i) {
        auto& panel = stage.emplace<Shape>();
        panel.setFill(0xFFFFFF);
        panel.drawRoundRect(0, 0, 280, 120, 24);
        bool const waiting = state.range(1) && i >= 8;
        panel.setPosition(20 + (i % 2) * 320 + (waiting ? 746 : 0), 40 + (i % 8) * 135);
        panel.setFilters({DropShadowFilter {4, 90, 0x0B1A33, 0.35, 16, 16, 1}});
        panels.push_back(&panel);
    }
    Renderer renderer(scale);
    renderer.setDamageTracking(false);
    renderer.render(stage);
    for (auto _ : state) {
        for (auto* panel : panels)
            panel->invalidate();
        renderer.render(stage);
        benchmark::DoNotOptimize(renderer.frame().surface());
    }
}
BENCHMARK(BM_ShadowedPanelsRedrawn)
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
} // namespace vexlo

BENCHMARK_MAIN();
