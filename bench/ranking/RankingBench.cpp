// The ranking screen with 200 rows: how long from the list's arrival to the first frame that
// shows it, and the frame times while a finger scrolls it and it coasts.
//
//   vexlo-bench-ranking [--runs N] [--scale S]
//
// Each run is a new App of a returning player (no backend) on its virtual clock, the ranking
// screen open over the home. "Arrival" starts with the answer's 200 children in hand: the list is
// read (filtered, sorted, the player's place found), drawn into the rows and the stage rendered
// at the scale; the first opening of a run also builds the rows and rasterises the pictures, a
// second opening reuses both. Scrolling: a drag of 8 points a frame for 1 s, then 2 s of coasting
// and settling, each frame the loop's 1/60 s and the drawing.

#include "GameBenchSupport.h"
#include "app/App.h"
#include "game/CommandLine.h"
#include "game/HeadlessDriver.h"
#include "ranking/RankingEntry.h"
#include "ranking/RankingScreen.h"
#include "runtime/Renderer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::msSince;

std::unique_ptr<App> launch(fs::path const& folder)
{
    auto parsed = CommandLine::parse({"--headless", "--script", "-", "--data-dir", folder.string(), "--lang", "ja",
        "--seed", "1", "--backend", "none"});
    return std::make_unique<App>(std::get<CommandLine>(parsed));
}

void run(App& app, std::string const& script)
{
    std::ostringstream out;
    std::ostringstream err;
    HeadlessDriver driver(app, out, err);
    if (driver.runText(script) != HeadlessDriver::EXIT_OK)
        throw std::runtime_error("script failed: " + err.str());
}

// 200 entries as a board's answer holds them: mixed nicknames (some long), avatars and frames of
// the catalogue, crowns on every seventh.
std::vector<net::DataSnapshot> answer()
{
    char const* names[] = {"Hanako", "Taro", "さくら", "ゆうき", "Maverick", "ReiKo", "ひなた", "Kenji", "そら",
        "とても長いニックネームのプレイヤー", "AVeryLongNicknameOfTwentyLetters"};
    std::vector<net::DataSnapshot> children;
    for (int i = 0; i < 200; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "u%04d", i);
        nlohmann::json entry = {{"nickname", std::string(names[i % 11]) + std::to_string(i)},
            {"rating", 1300 + (i * 37) % 600}, {"wins", (i * 13) % 40}, {"charaID", std::to_string((i * 7) % 27)},
            {"frameID", std::to_string(i % 5 == 0 ? (i / 5) % 20 : 0)}, {"appVer", "0.1.0"}};
        if (i % 7 == 0)
            entry["numCrowns"] = i % 3 + 1;
        children.emplace_back(id, entry);
    }
    return children;
}

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

// The list read and drawn, then one frame; returns the milliseconds.
double arrival(App& app, Renderer& renderer, std::vector<net::DataSnapshot> const& children, RankingBoard& board)
{
    auto const start = Clock::now();
    OwnPlace own;
    own.uid = "someone-else";
    own.value = 1500;
    own.nickname = app.data._nickname;
    board = readRankingList("20260227", children, RankingOrder::Rating, own);
    RankingScreen::Contents contents;
    contents.rows = board.rows;
    contents.myRank = rankText(board.myRank, true);
    contents.ownScore = 1500;
    contents.order = RankingOrder::Rating;
    app.rankingScreen.drawContents(contents);
    app.loop.advance(EventLoop::FRAME_MS);
    renderer.render(app.stage);
    return msSince(start);
}

struct Figures {
    std::vector<double> firstArrival;
    std::vector<double> againArrival;
    std::vector<double> scrollFrames;
    // The same without the drag's first two frames, where the renderer draws the whole frame and
    // then the layer of what lies under the list.
    std::vector<double> steadyFrames;
};

void measure(int scale, Figures& figures)
{
    bench::BenchFolder folder("vexlo-ranking-bench");
    {
        auto first = launch(folder.path);
        bench::markReturningPlayer(*first);
    }
    auto app = launch(folder.path);
    Renderer renderer(scale);
    // Past the launch and the profile lists the home draws ahead while idle.
    run(*app, "wait 60\n");
    app->rankingScreen.showRanking();
    app->loop.advance(EventLoop::FRAME_MS);
    renderer.render(app->stage);
    std::vector<net::DataSnapshot> const children = answer();
    RankingBoard board;
    figures.firstArrival.push_back(arrival(*app, renderer, children, board));
    if (app->rankingScreen.rowCount() != 201 && app->rankingScreen.rowCount() != 200)
        throw std::runtime_error("the list was not drawn");
    figures.againArrival.push_back(arrival(*app, renderer, children, board));

    DisplayObject& frame = app->stage.require("mc_main.mc_ranking.mc_frame");
    Rect const box = frame.boundsIn(nullptr);
    Point const from {box.x + box.width / 2, box.y + box.height / 2};
    for (int i = 0; i < 180; ++i) {
        auto const start = Clock::now();
        if (i == 0)
            app->stage.pointerDown({from, 0});
        else if (i < 60)
            app->stage.pointerMove({{from.x, from.y - 8.0 * i}, 0});
        else if (i == 60)
            app->stage.pointerUp({{from.x, from.y - 8.0 * i}, 0});
        app->loop.advance(EventLoop::FRAME_MS);
        renderer.render(app->stage);
        figures.scrollFrames.push_back(msSince(start));
        if (i > 2)
            figures.steadyFrames.push_back(figures.scrollFrames.back());
    }
}

void print(char const* name, std::vector<double> const& values)
{
    std::printf("%-34s %8.2f %8.2f %8.2f %8.2f\n", name, quantile(values, 0.5), quantile(values, 0.9),
        quantile(values, 0.99), *std::max_element(values.begin(), values.end()));
}

} // namespace
} // namespace vexlo

int main(int argc, char** argv)
{
    int runs = 5;
    std::vector<int> scales {2};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--scale") && i + 1 < argc)
            scales = {std::atoi(argv[++i])};
        else {
            std::fprintf(stderr, "usage: vexlo-bench-ranking [--runs N] [--scale S]\n");
            return 2;
        }
    }
    for (int scale : scales) {
        vexlo::Figures figures;
        for (int r = 0; r < runs; ++r)
            vexlo::measure(scale, figures);
        std::printf("scale %d, %d runs (ms)                    p50      p90      p99      max\n", scale, runs);
        vexlo::print("arrival to frame, first opening", figures.firstArrival);
        vexlo::print("arrival to frame, again", figures.againArrival);
        vexlo::print("frame while scrolling", figures.scrollFrames);
        vexlo::print("  without the drag's first 2 frames", figures.steadyFrames);
    }
    return 0;
}
