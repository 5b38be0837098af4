// Costs of the display utilities that screens pay at start-up and when lists are built: the
// dialog, pre-rendering a list-row template, duplicating rows, and a headless screenshot of the
// home screen.

#include "app/App.h"
#include "app/DisplayUtils.h"
#include "game/CommandLine.h"
#include "progression/HelpScreen.h"
#include "runtime/Renderer.h"
#include "runtime/Shape.h"

#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

namespace vexlo {
namespace {

// Members are initialised in declaration order and destroyed in reverse, so utils has to stay
// last: it is built from the stage, tween engine and clock above it.
struct Fixture {
    Stage stage;
    TweenEngine tweens;
    VirtualClock clock {0};
    DisplayUtils utils {stage, tweens, clock, nullptr, 2};
};

std::unique_ptr<Container> rowTemplate()
{
    auto row = std::make_unique<Container>();
    auto& frame = row->emplace<Shape>();
    frame.setFill(0xFFFFFF);
    frame.setStroke(2, 0x003366);
    frame.drawRoundRect(0, 0, 560, 96, 16);
    auto& label = row->emplace<TextField>();
    TextFormat format;
    format.size = 30;
    format.bold = true;
    label.setDefaultTextFormat(format);
    label.setBoxSize(400, 40);
    label.setText("ランキング 1位 🏆");
    label.setPosition(20, 28);
    label.setFilters({GlowFilter {0xFFD23F, 1, 8, 8, 2}});
    return row;
}

// Creation, attachment and disposal are timed as one figure. Disposing within the pass means the
// next one does not start with this pass's dialog still attached.
void BM_CreateAndDisposeDialog(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        f.utils.attachDialog(
            f.utils.createDialog("確認", "この対戦を放棄して終了しますか？", "終了する", {}, "対戦に戻る"));
        f.utils.disposeDialog();
    }
}
BENCHMARK(BM_CreateAndDisposeDialog)->Unit(benchmark::kMicrosecond);

void BM_ConvertObjectToBitmap(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        state.PauseTiming();
        auto& row = f.stage.add(rowTemplate());
        state.ResumeTiming();
        Bitmap& bitmap = f.utils.convertObjectToBitmap(row);
        benchmark::DoNotOptimize(bitmap.bitmapData());
        // By now the bitmap is a child of the stage; destroying it, untimed, keeps the stage from
        // gaining one per pass.
        state.PauseTiming();
        f.stage.destroyChild(bitmap);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConvertObjectToBitmap)->Unit(benchmark::kMicrosecond);

void BM_DuplicateRows(benchmark::State& state)
{
    Fixture f;
    auto& list = f.stage.emplace<Container>();
    auto& row = list.add(rowTemplate());
    row.setName("mc_row");
    // Converted once, ahead of the loop, so that the passes time duplication alone.
    Bitmap& source = f.utils.convertObjectToBitmap(row);
    int const rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 1; i <= rows; ++i)
            f.utils.duplicateBitmap(source, "mc_row" + std::to_string(i), 0, i * 100.0);
        // The next pass reuses the same names, so this pass's copies are removed first, untimed.
        // With 100 rows they run from mc_row1 at y 100 to mc_row100 at y 10000.
        state.PauseTiming();
        for (int i = 1; i <= rows; ++i)
            list.destroyChild(list.require("mc_row" + std::to_string(i)));
        state.ResumeTiming();
    }
    // Counts copies rather than passes: 50 passes of 100 rows give 5000 items, so the reported
    // rate is per row.
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_DuplicateRows)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_HeadlessShotOfTheHome(benchmark::State& state)
{
    auto const folder = std::filesystem::temp_directory_path() / "vexlo-shell-bench";
    std::filesystem::create_directories(folder);
    auto parsed = CommandLine::parse({"--headless", "--script", "-", "--data-dir", folder.string(), "--lang", "ja"});
    // std::get throws std::bad_variant_access if parse returned anything but a CommandLine, so
    // rejected arguments stop the run before timing starts.
    App app(std::get<CommandLine>(parsed));
    // The home of a first launch once the splash is gone and the help is closed.
    app.loop.advance(4500);
    app.help.hideHelp();
    std::string const png = (folder / "shot.png").string();
    for (auto _ : state)
        app.writeScreenshot(png);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_HeadlessShotOfTheHome)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vexlo

BENCHMARK_MAIN();
