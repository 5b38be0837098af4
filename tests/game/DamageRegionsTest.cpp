// Frames drawn where they changed against frames drawn whole: the game's sample journeys (every
// screen and state the driver reaches: splash, help pages and their drag, the home in each mode,
// single play, set-up, moves, the large messages, win, loss, draw, quitting, the settings), played
// frame by frame at 2 and 3 pixels a point. Every few frames, and after every command, the frame
// kept up to date by damage regions must equal a frame drawn from nothing.

#include "StoreTestSupport.h"
#include "app/App.h"
#include "game/CommandLine.h"
#include "game/HeadlessDriver.h"
#include "runtime/Renderer.h"

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

namespace vexlo::testing {
namespace {

namespace fs = std::filesystem;

fs::path scriptsFolder()
{
    return fs::path(VEXLO_SOURCE_ASSETS).parent_path() / "tools" / "screenshots" / "scripts";
}

struct Difference {
    int largest = 0; // in 1/255 of a channel
    int x = -1;
    int y = -1;
};

Difference compare(BitmapData const& a, BitmapData const& b)
{
    cairo_surface_t* sa = a.surface();
    cairo_surface_t* sb = b.surface();
    cairo_surface_flush(sa);
    cairo_surface_flush(sb);
    Difference d;
    int const w = cairo_image_surface_get_width(sa);
    int const h = cairo_image_surface_get_height(sa);
    for (int y = 0; y < h; ++y) {
        auto const* ra = reinterpret_cast<std::uint32_t const*>(
            cairo_image_surface_get_data(sa) + y * cairo_image_surface_get_stride(sa));
        auto const* rb = reinterpret_cast<std::uint32_t const*>(
            cairo_image_surface_get_data(sb) + y * cairo_image_surface_get_stride(sb));
        for (int x = 0; x < w; ++x) {
            if (ra[x] == rb[x])
                continue;
            for (int shift = 0; shift < 32; shift += 8) {
                int const diff = std::abs(int((ra[x] >> shift) & 0xFF) - int((rb[x] >> shift) & 0xFF));
                if (diff > d.largest)
                    d = {diff, x, y};
            }
        }
    }
    return d;
}

struct Journey {
    std::string script;
    int scale;
};

// Keeps the ctest names the same from build to build (gtest would print the bytes otherwise).
void PrintTo(Journey const& journey, std::ostream* out)
{
    *out << journey.script << " at " << journey.scale << "x";
}

class DamageRegionsTest : public ::testing::TestWithParam<Journey> {
protected:
    static constexpr int COMPARE_EVERY = 7; // frames

    void SetUp() override
    {
        auto parsed = CommandLine::parse({"--headless", "--script", "-", "--data-dir", folder.path().string(), "--lang",
            "ja", "--seed", "1", "--start-time", "2025-03-07T09:00:00+09:00"});
        app = std::make_unique<App>(std::get<CommandLine>(parsed));
        damaged = std::make_unique<Renderer>(GetParam().scale);
        whole = std::make_unique<Renderer>(GetParam().scale);
        whole->setDamageTracking(false);
    }

    void drawAndCompare(std::string const& where)
    {
        damaged->render(app->stage);
        whole->render(app->stage);
        ASSERT_TRUE(whole->lastRenderWasFull());
        Difference const d = compare(damaged->frame(), whole->frame());
        ++compared;
        EXPECT_LE(d.largest, 2) << where << ": pixel (" << d.x << ", " << d.y << ") differs by " << d.largest;
    }

    TempFolder folder;
    std::unique_ptr<App> app;
    std::unique_ptr<Renderer> damaged;
    std::unique_ptr<Renderer> whole;
    int compared = 0;
    int partial = 0; // frames the damage regions drew only in part
};

TEST_P(DamageRegionsTest, FramesEqualWholeRedrawsThroughTheJourney)
{
    std::ifstream in(scriptsFolder() / (GetParam().script + ".txt"));
    ASSERT_TRUE(in) << GetParam().script;
    std::ostringstream out;
    std::ostringstream err;
    HeadlessDriver driver(*app, out, err);
    std::string line;
    int lineNumber = 0;
    int frame = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        std::string const where = GetParam().script + ":" + std::to_string(lineNumber);
        if (line.empty() || line[0] == '#' || line.starts_with("shot "))
            continue;
        if (line.starts_with("wait ")) {
            int const frames = static_cast<int>(std::lround(std::stod(line.substr(5)) * EventLoop::FRAME_RATE));
            for (int i = 0; i < frames; ++i) {
                app->loop.advance(EventLoop::FRAME_MS);
                if (++frame % COMPARE_EVERY == 0) {
                    drawAndCompare(where + " frame " + std::to_string(i));
                } else {
                    damaged->render(app->stage);
                }
                if (!damaged->lastRenderWasFull())
                    ++partial;
                if (::testing::Test::HasFailure())
                    return;
            }
            continue;
        }
        ASSERT_EQ(driver.runText(line + "\n"), HeadlessDriver::EXIT_OK) << where << ": " << err.str();
        drawAndCompare(where);
        if (::testing::Test::HasFailure())
            return;
    }
    drawAndCompare(GetParam().script + " end");
    // The journey was drawn mostly in parts, not whole frames each time.
    EXPECT_GT(partial, frame / 2) << partial << " of " << frame;
    EXPECT_GT(compared, 10);
}

std::vector<Journey> journeys()
{
    std::vector<Journey> result;
    for (auto const& entry : fs::directory_iterator(scriptsFolder()))
        if (entry.path().extension() == ".txt")
            for (int scale : {2, 3})
                result.push_back({entry.path().stem().string(), scale});
    std::sort(result.begin(), result.end(),
        [](Journey const& a, Journey const& b) { return std::tie(a.script, a.scale) < std::tie(b.script, b.scale); });
    return result;
}

INSTANTIATE_TEST_SUITE_P(
    Journeys, DamageRegionsTest, ::testing::ValuesIn(journeys()), [](::testing::TestParamInfo<Journey> const& info) {
        std::string name = info.param.script + "_" + std::to_string(info.param.scale) + "x";
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

} // namespace
} // namespace vexlo::testing
