// The player pictures: rasterising every avatar, frame, wallpaper, the crown and the coin once
// (what a run pays at most, spread over the screens that first show each), how many pictures a
// run builds however often the screens redraw a player, and drawing one avatar with its frame at
// a ranking row's 60 points and at the home's 160 (in its 180-point frame box) at 2 pixels a point.

#include "app/App.h"
#include "game/CommandLine.h"
#include "progression/ProfileIcons.h"
#include "rules/ItemCatalog.h"
#include "runtime/Renderer.h"
#include "runtime/Shape.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

namespace vexlo {
namespace {

std::unique_ptr<App> makeApp()
{
    static std::string const folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexlo-bench-pictures-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    auto parsed = CommandLine::parse({"--headless", "--script", "-", "--data-dir", folder, "--lang", "en"});
    return std::make_unique<App>(std::get<CommandLine>(parsed));
}

App& app()
{
    static std::unique_ptr<App> const shared = makeApp();
    return *shared;
}

void BM_BuildEveryPicture(benchmark::State& state)
{
    std::size_t builds = 0;
    double bytes = 0;
    for (auto _ : state) {
        ProfileIcons icons(app());
        for (auto const& item : itemCatalog(ItemKind::Avatar))
            icons.charaPicture(item.id);
        icons.charaPicture(CPU_CHARA_ID);
        for (auto const& item : itemCatalog(ItemKind::Frame))
            icons.framePicture(item.id);
        for (auto const& item : itemCatalog(ItemKind::Wallpaper))
            if (item.id != DEFAULT_ITEM_ID)
                icons.wallpaperPicture(item.id);
        icons.crownPicture();
        icons.coinPicture();
        builds = icons.pictureBuilds();
        bytes = 0;
        auto add = [&bytes](ProfileIcons::Picture const& picture) {
            bytes += 4.0 * picture.data->width() * picture.data->height();
        };
        for (auto const& item : itemCatalog(ItemKind::Avatar))
            add(icons.charaPicture(item.id));
        add(icons.charaPicture(CPU_CHARA_ID));
        for (auto const& item : itemCatalog(ItemKind::Frame))
            add(icons.framePicture(item.id));
        for (auto const& item : itemCatalog(ItemKind::Wallpaper))
            if (item.id != DEFAULT_ITEM_ID)
                add(icons.wallpaperPicture(item.id));
        add(icons.crownPicture());
        add(icons.coinPicture());
    }
    state.counters["pictures"] = static_cast<double>(builds);
    state.counters["MB"] = bytes / 1e6;
}
BENCHMARK(BM_BuildEveryPicture)->Unit(benchmark::kMillisecond)->Iterations(3);

Shape& addBox(Container& parent, char const* name, double x, double y, double size)
{
    auto box = std::make_unique<Shape>();
    box->setFill(0xFFFFFF, 0);
    box->drawRect(0, 0, size, size);
    box->setPosition(x, y);
    box->setName(name);
    return parent.add(std::move(box));
}

// Redrawing a player many times (every screen, every visit) builds each picture once.
void BM_RedrawAPlayer(benchmark::State& state)
{
    ProfileIcons icons(app());
    Container panel;
    Shape& frame = addBox(panel, "mc_framePreview", 8, 4, 104);
    Shape& avatar = addBox(panel, "mc_profile", 14, 10, 92);
    for (auto _ : state) {
        icons.showProfileIcon(avatar, "26");
        icons.showAvatarFrame(frame, "29");
        icons.showCrownIcon(avatar, 3, "29");
    }
    state.counters["pictures"] = static_cast<double>(icons.pictureBuilds());
}
BENCHMARK(BM_RedrawAPlayer)->Unit(benchmark::kMicrosecond);

// One avatar in its frame, drawn from the cached pictures: avatar size in points (the frame
// box is 180/160 of it, as on the home).
void BM_DrawAvatarAndFrame(benchmark::State& state)
{
    double const size = static_cast<double>(state.range(0));
    double const box = size * 180 / 160;
    ProfileIcons icons(app());
    Container root;
    Container& panel = root.add(std::make_unique<Container>());
    panel.setPosition(box * 0.2, box * 0.2);
    Shape& frame = addBox(panel, "mc_framePreview", 0, 0, box);
    Shape& avatar = addBox(panel, "mc_profile", (box - size) / 2, (box - size) / 2, size);
    icons.showProfileIcon(avatar, "26");
    icons.showAvatarFrame(frame, "29");
    Renderer renderer(2, {0, 0, box * 1.4, box * 1.4});
    for (auto _ : state) {
        renderer.redrawAll();
        renderer.render(root);
    }
}
BENCHMARK(BM_DrawAvatarAndFrame)->Arg(60)->Arg(160)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vexlo

BENCHMARK_MAIN();
