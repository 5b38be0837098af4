// Frame times of the game's busiest moments at 1, 2 and 3 pixels a point, each beside the cost
// of touching every pixel of a frame of that size once (one memcpy of width x height x 4 bytes),
// so that figures from machines of different speed and load compare.
//
//   vexlo-bench-screens [--runs N] [--scale S] [--only TEXT] [--frames]
//                                       prints one table (ms and ratio to the copy), of every
//                                       scale or S only, of every moment or those named with TEXT;
//                                       --frames also lists each frame's time (to find the slow ones)
//   vexlo-bench-screens --memory SCALE [--window]
//                                       plays the home and a match drawn at SCALE and prints the
//                                       process's Pss and Rss (smaps_rollup) after each; with
//                                       --window every frame is shown in a window of the frame's
//                                       size, as the game shows it (needs a display, e.g. Xvfb)
//
// Each moment is played by the game on its virtual clock in a new App (a returning player, or a
// first launch for the help page), one frame at a time: the loop's work for 1/60 s, then the
// stage drawn by a renderer of the scale measured. Only the frames of the moment are timed.

#include "GameBenchSupport.h"
#include "app/App.h"
#include "app/Screens.h"
#include "game/CommandLine.h"
#include "game/HeadlessDriver.h"
#include "runtime/Renderer.h"
#include "runtime/SurfaceBudget.h"
#include "runtime/Window.h"
#include "ui/ConfettiParticle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <cairo.h>
#include <unistd.h>

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::msSince;

std::unique_ptr<App> launch(fs::path const& folder)
{
    auto parsed = CommandLine::parse(
        {"--headless", "--script", "-", "--data-dir", folder.string(), "--lang", "ja", "--seed", "1"});
    return std::make_unique<App>(std::get<CommandLine>(parsed));
}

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

// A moment: how to reach it (from a new App), then what each of its frames does before the
// loop's 1/60 s and the drawing.
struct Moment {
    char const* name;
    bool returningPlayer;
    std::string setUp;
    int frames;
    std::function<void(App&, int frame)> beforeFrame;
};

std::string const TO_SETUP = "wait 4.5\ntap mc_home.mc_normalMode.btn_singlePlay\nwait 1\n"
                             "tap mc_singlePlay.btn_1\nwait 1.5\ntype 123\n";

std::vector<Moment> moments()
{
    auto const nothing = [](App&, int) {};
    return {
        // Confirming the secret: the cards turn, the boards slide in after 0.9 s.
        {"match: board slide", true, TO_SETUP + "tap mc_game.mc_buttons.btn_enter\n", 90, nothing},
        // The first turn's large message slides across, 1.3 s after the confirm.
        {"match: large message", true, TO_SETUP + "tap mc_game.mc_buttons.btn_enter\nwait 1.3\n", 120, nothing},
        // One second of the set-up countdown: one text changes (the first frames still see the
        // keys' panel slide in).
        {"match: countdown second", true, TO_SETUP + "wait 0.1\n", 60, nothing},
        // The same once the panel is in place: only the countdown's text and the blinking prompt.
        {"match: countdown at rest", true, TO_SETUP + "wait 1.2\n", 60, nothing},
        // A burst of confetti over the match screen, as a won match adds it.
        {"match: confetti", true, TO_SETUP + "tap mc_game.mc_buttons.btn_enter\nwait 2\n", 121,
            [](App& app, int frame) {
                if (frame == 0)
                    app.stage.addChild(
                        std::make_unique<ConfettiParticle>(app.stage, app.random, 0, 0, 60 / app._targetFrameRate));
            }},
        // The home's panels slide to Item Mode (its help opens after the slide).
        {"home: mode slide", true, "wait 4.5\ntap mc_home.mc_normalMode.btn_itemMode\n", 60, nothing},
        // The Item Mode help page (the one that scrolls) dragged up by a finger, 4 points a frame.
        {"help: page drag", false,
            "wait 4.5\ntap mc_help.btn_back\nwait 0.5\ntap mc_home.mc_normalMode.btn_itemMode\nwait 1.5\n", 60,
            [](App& app, int frame) {
                DisplayObject* help = app.screens.main().find("mc_help");
                if (!help)
                    throw std::runtime_error("no help page");
                Rect const box = help->boundsIn(nullptr);
                Point const from {box.x + box.width / 2, box.y + box.height / 2};
                if (frame == 0)
                    app.stage.pointerDown({from, 0});
                else if (frame < 59)
                    app.stage.pointerMove({{from.x, from.y - 4.0 * frame}, 0});
                else
                    app.stage.pointerUp({{from.x, from.y - 4.0 * frame}, 0});
            }},
    };
}

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

// The median time of copying a frame of w x h pixels once, between two buffers too large to stay
// in the caches between copies.
double frameCopyMs(int w, int h)
{
    std::size_t const bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    std::vector<unsigned char> a(bytes, 1), b(bytes, 2), c(bytes, 3);
    std::vector<double> times;
    for (int i = 0; i < 60; ++i) {
        auto const start = Clock::now();
        std::memcpy(i % 2 ? b.data() : c.data(), a.data(), bytes);
        times.push_back(msSince(start));
    }
    volatile unsigned char sink = b[bytes / 2] + c[bytes / 3];
    (void)sink;
    return quantile(times, 0.5);
}

bool listFrames = false;

std::vector<double> measure(Moment const& moment, int scale, int runs)
{
    std::vector<double> frames;
    for (int r = 0; r < runs; ++r) {
        bench::BenchFolder folder("vexlo-screen-bench");
        if (moment.returningPlayer)
            makeReturningPlayer(folder.path);
        auto app = launch(folder.path);
        Renderer renderer(scale);
        run(*app, moment.setUp);
        renderer.render(app->stage); // the screen as it stands, drawn once
        for (int i = 0; i < moment.frames; ++i) {
            auto const start = Clock::now();
            moment.beforeFrame(*app, i);
            app->loop.advance(EventLoop::FRAME_MS);
            double const loopMs = msSince(start);
            renderer.render(app->stage);
            frames.push_back(msSince(start));
            if (listFrames)
                std::fprintf(stderr, "%s %dx run %d frame %d: %.3f ms (loop %.3f ms)%s at %.6f s\n", moment.name, scale,
                    r, i, frames.back(), loopMs, renderer.lastRenderWasFull() ? " full" : "",
                    std::chrono::duration<double>(start.time_since_epoch()).count());
        }
    }
    return frames;
}

// Pss and Rss of this process in kB, from /proc/self/smaps_rollup.
std::string memory()
{
    std::FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
    if (!f)
        return "smaps_rollup unavailable";
    std::string result;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        std::string const text(line);
        if (text.starts_with("Rss:") || text.starts_with("Pss:") || text.starts_with("Pss_Anon:")
            || text.starts_with("Pss_File:")) {
            std::istringstream in(text);
            std::string name, unit;
            long kb = 0;
            in >> name >> kb >> unit;
            result += name + " " + std::to_string(kb / 1024) + " MB  ";
        }
    }
    std::fclose(f);
    return result;
}

// The game as one process shows it: the home for a second, then a match through the board slide,
// a move and the confetti, every frame drawn at `scale`; the memory after each.
int memoryMain(int scale, bool inWindow)
{
    bench::BenchFolder folder("vexlo-screen-bench");
    makeReturningPlayer(folder.path);
    auto app = launch(folder.path);
    Renderer renderer(scale);
    std::unique_ptr<Window> window;
    if (inWindow) {
        Window::Options options;
        options.width = renderer.pixelWidth();
        options.height = renderer.pixelHeight();
        window = std::make_unique<Window>(app->loop, options, Window::Handlers {});
    }
    auto const frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            app->loop.advance(EventLoop::FRAME_MS);
            renderer.render(app->stage);
            if (window) {
                cairo_surface_t* surface = renderer.frame().surface();
                cairo_surface_flush(surface);
                window->present(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                    cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface),
                    renderer.viewport(), renderer.damage());
            }
        }
    };
    frames(330); // the splash, then the home
    std::printf("%d px/pt%s, home:  %s\n", scale, inWindow ? " in a window" : "", memory().c_str());
    run(*app, "tap mc_home.mc_normalMode.btn_singlePlay\n");
    frames(60);
    run(*app, "tap mc_singlePlay.btn_1\n");
    frames(90);
    run(*app, "type 123\ntap mc_game.mc_buttons.btn_enter\n");
    frames(120);
    run(*app, "type 456\ntap mc_game.mc_buttons.btn_enter\n");
    frames(240);
    app->stage.addChild(std::make_unique<ConfettiParticle>(app->stage, app->random, 0, 0, 60 / app->_targetFrameRate));
    frames(121);
    std::printf("%d px/pt%s, match: %s(cache surfaces: %zu MB in %zu)\n", scale, inWindow ? " in a window" : "",
        memory().c_str(), SurfaceBudget::usedBytes() >> 20, SurfaceBudget::surfaceCount());
    return 0;
}

int benchMain(int runs, std::vector<int> const& scales, std::string const& only)
{
    double copy[4] = {};
    for (int s : scales) {
        Renderer probe(s);
        copy[s] = frameCopyMs(probe.pixelWidth(), probe.pixelHeight());
    }
    std::printf("%d runs of each moment; ratio = frame time / one full-frame copy of the same size\n", runs);
    std::printf("%-26s", "moment");
    for (int s : scales)
        std::printf(" | %dx p50 ms  p99 ms  p99/copy", s);
    std::printf("\n%-26s", "full-frame copy");
    for (int s : scales)
        std::printf(" | %9.3f %7.3f %9.2f", copy[s], copy[s], 1.0);
    std::printf("\n");
    for (auto const& moment : moments()) {
        if (std::string(moment.name).find(only) == std::string::npos)
            continue;
        std::printf("%-26s", moment.name);
        for (int s : scales) {
            auto const frames = measure(moment, s, runs);
            double const p99 = quantile(frames, 0.99);
            std::printf(" | %9.3f %7.3f %9.2f", quantile(frames, 0.5), p99, p99 / copy[s]);
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    return 0;
}

} // namespace
} // namespace vexlo

int main(int argc, char** argv)
{
    try {
        int runs = 5;
        std::vector<int> scales {1, 2, 3};
        std::string only;
        if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--memory") == 0) {
            if (argc == 4 && std::strcmp(argv[3], "--window") != 0)
                throw std::runtime_error("usage: vexlo-bench-screens --memory SCALE [--window]");
            return vexlo::memoryMain(std::clamp(std::atoi(argv[2]), 1, 3), argc == 4);
        }
        char const* const usage = "usage: vexlo-bench-screens [--runs N] [--scale S] [--only TEXT] [--frames] | "
                                  "--memory SCALE [--window]";
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--frames") == 0) {
                vexlo::listFrames = true;
                continue;
            }
            if (i + 1 >= argc)
                throw std::runtime_error(usage);
            if (std::strcmp(argv[i], "--runs") == 0)
                runs = std::max(1, std::atoi(argv[i + 1]));
            else if (std::strcmp(argv[i], "--scale") == 0)
                scales = {std::clamp(std::atoi(argv[i + 1]), 1, 3)};
            else if (std::strcmp(argv[i], "--only") == 0)
                only = argv[i + 1];
            else
                throw std::runtime_error(usage);
            ++i;
        }
        return vexlo::benchMain(runs, scales, only);
    } catch (std::exception const& e) {
        std::fprintf(stderr, "vexlo-bench-screens: %s\n", e.what());
        return 1;
    }
}
