// How long two players wait for each other once both are searching: from the second player's
// entry in the random-match list to both games holding the opponent (both ready in the room),
// against a local vexlo-server with its own matcher. The second after which the game presents
// the opponent is the game's own pause and not part of the figure; the benchmark checks that
// both then show him.
//
// Two headless games on one virtual-clock loop, signed in once; each pairing lists the first
// player, then measures from the second player's listing. Between pairings both leave the match
// and the room is deleted. The loop is turned without sleeping, so the figure is the network's
// and the server's, not a polling interval's.
//
//   vexlo-bench-matchmaking          the benchmarks (Google Benchmark flags apply)

#include "GameBenchSupport.h"
#include "ServerFixture.h"
#include "app/App.h"
#include "app/Screens.h"
#include "game/CommandLine.h"
#include "match/MatchFlow.h"
#include "net/AuthClient.h"
#include "net/Backend.h"
#include "online/Matchmaking.h"
#include "online/RoomProtocol.h"
#include "progression/HelpScreen.h"
#include "runtime/TextField.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace vexlo {
namespace {

using bench::BenchFolder;
using bench::Clock;
using bench::msSince;

constexpr char const* NICKNAMES[] = {"Alice", "Bob"};

struct Players {
    explicit Players(std::string const& url)
    {
        for (int i = 0; i < 2; ++i) {
            auto parsed = CommandLine::parse({"--headless", "--script", "-", "--data-dir", folders[i].path.string(),
                "--lang", "ja", "--seed", std::to_string(i + 1), "--backend", url});
            apps[i] = std::make_unique<App>(std::get<CommandLine>(parsed), loop);
        }
        loop.advance(4500);
        for (int i = 0; i < 2; ++i) {
            apps[i]->help.hideHelp();
            if (!apps[i]->backend->auth().signedIn())
                throw std::runtime_error("a player did not sign in");
            apps[i]->data._nickname = NICKNAMES[i];
        }
        loop.advance(1000);
    }

    // Turns the loop in real time, the virtual clock standing still.
    void pumpUntil(std::function<bool()> const& done, char const* what)
    {
        auto const start = Clock::now();
        while (!done()) {
            if (msSince(start) > 10000)
                throw std::runtime_error(std::string("no ") + what + " within 10 s");
            loop.runOnce(0);
            loop.advance(0);
        }
    }

    void search(App& app)
    {
        app.matchFlow._gameMode = GameMode::Random;
        app.matchmaking.startSearching();
    }

    // One pairing; the real time from the second listing to both players holding the opponent.
    double pair()
    {
        App& a = *apps[0];
        App& b = *apps[1];
        search(a);
        pumpUntil([&] { return a.matchmaking.listening() && !a.backend->http().hasPendingWork(); }, "listing");
        auto const start = Clock::now();
        search(b);
        auto const ready = [](App const& app) { return app.matchFlow._currentGameState == RoomState::WaitingInitNum; };
        pumpUntil([&] { return ready(a) && ready(b); }, "pairing");
        double const ms = msSince(start);

        loop.advance(RoomProtocol::MATCHED_DELAY_SECONDS * 1000 + 50);
        for (int i = 0; i < 2; ++i) {
            auto const& name = apps[i]->screens.game().requireAs<TextField>("mc_player2.tf_nickname");
            if (name.text() != NICKNAMES[1 - i] || apps[i]->matchFlow._switchedCpu)
                throw std::runtime_error("the opponent was not presented");
        }
        // Both leave: the set-up never begins, the room goes.
        loop.advance((Matchmaking::GAME_BUTTONS_DELAY_SECONDS + Matchmaking::KEYPAD_SLIDE_SECONDS) * 1000 + 50);
        for (App* app : {&a, &b}) {
            app->matchFlow.closeMatch();
            app->room.stopListenRoomState();
            app->room.removeRoom();
        }
        pumpUntil(
            [&] { return !a.backend->http().hasPendingWork() && !b.backend->http().hasPendingWork(); }, "clean-up");
        return ms;
    }

    VirtualClock clock {1741305600000};
    EventLoop loop {clock};
    BenchFolder folders[2] {BenchFolder("vexlo-matchmaking-bench"), BenchFolder("vexlo-matchmaking-bench")};
    std::unique_ptr<App> apps[2];
};

double percentile(std::vector<double> sorted, double p)
{
    std::sort(sorted.begin(), sorted.end());
    std::size_t const index
        = std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())));
    return sorted[index];
}

void BM_RandomPairingUntilBothHoldTheOpponent(benchmark::State& state)
{
    BenchFolder serverData("vexlo-matchmaking-server");
    server::test::ServerProcess server(
        {"--port", "0", "--data-dir", serverData.path.string(), "--sign-ups-per-hour", "0", "--log-level", "error"});
    if (!server.ready())
        throw std::runtime_error("vexlo-server did not start: " + server.errors());
    Players players("http://127.0.0.1:" + std::to_string(server.port()));
    players.pair(); // the streams and connections of the first pairing are opened once
    std::vector<double> times;
    for (auto _ : state) {
        double const ms = players.pair();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["max_ms"] = percentile(times, 1.0);
}
BENCHMARK(BM_RandomPairingUntilBothHoldTheOpponent)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vexlo

BENCHMARK_MAIN();
