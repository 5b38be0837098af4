// The missions:
// - BM_EvaluateBook: one evaluation of every table on the player's data alone (the day change,
//   both categories' achievements, both badges' tests), for a new player and for a long-time
//   player whose endless missions have hundreds of claimed steps to walk.
// - BM_UpdateMissions: the game's updateMissions in a launched App, with its saves to the
//   store (two flushes; nothing changes after the first call of the day, the usual case).
// - BM_CoinAnimation: the frames of the claim's flying coins over the missions screen at scale 2
//   (the loop's work for 1/60 s and the render), with the 99th percentile of the frame time.
//   Each flight starts with a claim of the day's login step (made receivable again), so its
//   first frame draws the rebuilt list: that frame's median and the flight's other frames are
//   reported apart too.

#include "GameBenchSupport.h"
#include "app/App.h"
#include "app/Wallet.h"
#include "game/CommandLine.h"
#include "online/TimeCheck.h"
#include "progression/MissionBook.h"
#include "progression/MissionsScreen.h"
#include "runtime/Renderer.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

namespace vexlo {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t MORNING_MS = 1741305600000;

// Every counter set; the long-time player has claimed the first `claimed` steps of each endless
// mission and every step of the others.
void fillPlayer(PlayerData& data, int claimed)
{
    data._numNicknameChanges = 1;
    data._changeAvatar = data._changeAvatarFrame = data._changeWallpaper = 1;
    data._numAvatars = 27;
    data._numAvatarFrames = 29;
    data._numWallpapers = 17;
    data._numRandomMatchWinsInNormal = data._numRandomMatchWinsInItem = data._numRandomMatchWinsInFour
        = 5.0 * claimed + 20;
    data._numLogins = 5.0 * claimed + 20;
    data._numWatchVideoAds = 3.0 * claimed + 20;
    data._numRandomMatchesToday = 5;
    data._numMatchesEmotesUsedToday = 3;
    NumberRecord& main = data._achievedMissions["_mainMissions"];
    for (std::size_t key = 0; key < builtInMainMissions().missions.size(); ++key) {
        Mission const& mission = builtInMainMissions().missions[key];
        int const steps = mission.loop ? claimed : static_cast<int>(mission.steps.size());
        for (int step = 1; step <= steps; ++step)
            main.set(achievementKey(key, step), 2);
    }
}

void BM_EvaluateBook(benchmark::State& state)
{
    int const claimed = static_cast<int>(state.range(0));
    PlayerData data;
    fillPlayer(data, claimed);
    MissionBook book;
    std::int64_t now = MORNING_MS;
    for (auto _ : state) {
        // A new day every time: the most work the day change does.
        now += 24LL * 3600 * 1000;
        book.updateLoginDate(data, DateTime(now, 540));
        benchmark::DoNotOptimize(book.updateAchievedMissions(MissionCategory::Daily, data));
        benchmark::DoNotOptimize(book.updateAchievedMissions(MissionCategory::Main, data));
        benchmark::DoNotOptimize(book.anyReceivableMissions(MissionCategory::Daily, data)
            || book.anyReceivableMissions(MissionCategory::Main, data));
    }
    state.counters["claimed_loop_steps"] = claimed;
}

BENCHMARK(BM_EvaluateBook)->ArgName("claimed")->Arg(0)->Arg(20)->Arg(500)->Unit(benchmark::kMicrosecond);

std::unique_ptr<App> launch(fs::path const& folder)
{
    auto parsed = CommandLine::parse({"--headless", "--script", "-", "--data-dir", folder.string(), "--lang", "ja",
        "--seed", "1", "--start-time", "2025-03-07T09:00:00+09:00"});
    return std::make_unique<App>(std::get<CommandLine>(parsed));
}

// A long-time player at the home with the clock trusted.
std::unique_ptr<App> playerAtHome(fs::path const& folder, int claimed)
{
    {
        auto first = launch(folder);
        bench::markReturningPlayer(*first);
        fillPlayer(first->data, claimed);
        for (char const* key : {"_numNicknameChanges", "_changeAvatar", "_changeAvatarFrame", "_changeWallpaper",
                 "_numRandomMatchWinsInNormal", "_numRandomMatchWinsInItem", "_numRandomMatchWinsInFour", "_numLogins",
                 "_numWatchVideoAds", "_numRandomMatchesToday", "_numMatchesEmotesUsedToday", "_achievedMissions"})
            first->data.storeKey(key);
        first->data.flush();
    }
    auto app = launch(folder);
    app->_drawAhead = false;
    app->loop.advance(4500);
    app->timeCheck.testTimeIsCorrect();
    if (!app->timeCheck._timeIsCorrect)
        throw std::logic_error("the clock is not trusted as the benchmark expects");
    return app;
}

void BM_UpdateMissions(benchmark::State& state)
{
    bench::BenchFolder folder("vexlo-missions-bench");
    auto app = playerAtHome(folder.path, static_cast<int>(state.range(0)));
    app->missions.updateMissions();
    if (!app->data._lastLoginDate)
        throw std::logic_error("the missions were not evaluated");
    for (auto _ : state)
        app->missions.updateMissions();
}

BENCHMARK(BM_UpdateMissions)->ArgName("claimed")->Arg(20)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_CoinAnimation(benchmark::State& state)
{
    bench::BenchFolder folder("vexlo-missions-bench");
    auto app = playerAtHome(folder.path, 20);
    app->missions.showMissions();
    if (!app->missions.shown())
        throw std::logic_error("the missions screen did not open");
    Renderer renderer(2);
    renderer.render(app->stage);
    std::vector<double> frameMs;
    // The first frame after each claim draws the rebuilt list; the others only the coins.
    std::vector<double> firstMs;
    std::vector<double> flightMs;
    frameMs.reserve(1 << 18);
    flightMs.reserve(1 << 18);
    for (auto _ : state) {
        bool const first = app->missions.coinsFlying() == 0;
        if (first) {
            state.PauseTiming();
            // The day's login step receivable again, and claimed as its button does: the
            // list is rebuilt and the touch block goes on top.
            app->data._achievedMissions["_dailyMissions"].set("0_0_1", 1);
            app->missions.claimMissionReward({"_dailyMissions", "0", "0", "1"});
            if (app->missions.coinsFlying() == 0 || !app->missions.touchesBlocked())
                throw std::logic_error("the claim did not start the coins");
            state.ResumeTiming();
        }
        auto const start = bench::Clock::now();
        app->loop.advance(EventLoop::FRAME_MS);
        renderer.render(app->stage);
        double const ms = bench::msSince(start);
        if (first) {
            double area = 0;
            for (PixelRect const& r : renderer.damage())
                area += static_cast<double>(r.area());
            state.counters["claim_damage_share"] = area / (1280.0 * 2272.0);
        }
        if (frameMs.size() < frameMs.capacity()) {
            frameMs.push_back(ms);
            (first ? firstMs : flightMs).push_back(ms);
        }
        benchmark::DoNotOptimize(renderer.frame().surface());
    }
    auto p99 = [](std::vector<double>& times) {
        std::sort(times.begin(), times.end());
        return times.empty() ? 0 : times[std::min(times.size() - 1, times.size() * 99 / 100)];
    };
    if (!frameMs.empty()) {
        state.counters["p99_ms"] = p99(frameMs);
        state.counters["p50_ms"] = frameMs[frameMs.size() / 2];
        state.counters["flight_p99_ms"] = p99(flightMs);
        std::sort(firstMs.begin(), firstMs.end());
        state.counters["claim_frame_median_ms"] = firstMs.empty() ? 0 : firstMs[firstMs.size() / 2];
    }
}

BENCHMARK(BM_CoinAnimation)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vexlo

BENCHMARK_MAIN();
