// Pairing latency: players arrive at random moments over a spread of seconds, each listening to
// its own entry and writing "placeholder" into it the way the game does (the game's database
// client, the player's own ID token, the repository's rules). The matcher is the one vexlo-server
// runs by default, in a spawned server with durable writes.
//
// Latency of an entry: from the acknowledgement of the later of its pair's two listings to the
// room id reaching the entry's listener. Each player stops listening once it has its room id and
// deletes its entry a second later, as the game does when the match starts.
//
// Arguments: players, seconds of arrivals, 0 for random matches (one list) or 1 for friend
// matches (a watchword per pair), and 1 for durable writes or 0 for a server run with --no-sync
// (which shows what the matcher costs apart from the disk).
#include "ServerFixture.h"
#include "app/OpenFileLimit.h"
#include "net/DatabaseClient.h"
#include "net/HttpClient.h"
#include "net/IdTokenSource.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace vexlo;
using Steady = std::chrono::steady_clock;
using server::test::httpRequest;

class UserTokens final : public net::IdTokenSource {
public:
    UserTokens(EventLoop& loop, std::string uid, std::string token)
        : _loop(loop)
        , _uid(std::move(uid))
        , _token(std::move(token))
    {
    }
    std::string uid() const override { return _uid; }
    void getIdToken(bool, TokenCallback callback) override
    {
        _loop.post([callback = std::move(callback), token = _token] { callback(token); });
    }

private:
    EventLoop& _loop;
    std::string _uid;
    std::string _token;
};

struct Player {
    std::unique_ptr<UserTokens> tokens;
    std::unique_ptr<net::DatabaseClient> db;
    std::string entry;
    double arriveAtMs = 0;
    Steady::time_point listedAt;
    Steady::time_point roomAt;
    std::string room;
    bool listed = false;
    net::ListenerId listener = 0;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

void BM_PairingLatency(benchmark::State& state)
{
    const int count = int(state.range(0)) / 2 * 2;
    const double spreadMs = double(state.range(1)) * 1000;
    const bool friends = state.range(2) != 0;
    const bool durable = state.range(3) != 0;
    server::raiseOpenFileLimit(4 * unsigned(count) + 256);

    for (auto _ : state) {
        server::test::TempDir dir;
        std::vector<std::string> args
            = {"--port", "0", "--data-dir", (dir.path() / "data").string(), "--log-level", "warn",
                // Every player signs up and connects from 127.0.0.1.
                "--max-connections-per-address", "0", "--sign-ups-per-hour", "0"};
        if (!durable)
            args.push_back("--no-sync");
        server::test::ServerProcess server(args);
        if (!server.ready()) {
            state.SkipWithError("vexlo-server did not start");
            return;
        }
        const std::string url = "http://127.0.0.1:" + std::to_string(server.port());

        RealClock clock;
        EventLoop loop(clock);
        net::HttpClient http(loop);
        std::mt19937_64 random(42);
        std::uniform_real_distribution<double> when(0, spreadMs);
        std::vector<Player> players(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto answer = httpRequest(server.port(), "POST",
                "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=vexlo-local-api-key",
                R"({"returnSecureToken":true})", {{"Content-Type", "application/json"}});
            auto account = answer.json();
            Player& p = players[size_t(i)];
            p.tokens = std::make_unique<UserTokens>(loop, account["localId"], account["idToken"]);
            p.db = std::make_unique<net::DatabaseClient>(loop, http, p.tokens.get(), url);
            std::string list = friends ? "watchwords/word" + std::to_string(i / 2) + "/matchmaking" : "matchmaking";
            p.entry = list + "/" + p.tokens->uid();
            p.arriveAtMs = when(random);
        }

        std::map<std::string, Player*> byUid;
        for (Player& p : players)
            byUid[p.tokens->uid()] = &p;
        int paired = 0;
        // The sign-ups took a while: bring the loop's time up to now, so that arrivals spread
        // from here instead of the ones already overdue coming in one burst.
        loop.runOnce(0);
        for (Player& p : players) {
            loop.after(loop, p.arriveAtMs, [&p, &loop, &paired] {
                net::DatabaseReference entry = p.db->ref(p.entry);
                p.listener = entry.on([&p, &loop, &paired, entry](const net::DataSnapshot& value) {
                    if (!p.room.empty() || !value.value().is_string() || value.value() == "placeholder")
                        return;
                    p.roomAt = Steady::now();
                    p.room = value.value().get<std::string>();
                    ++paired;
                    loop.post([&p, entry] { entry.off(p.listener); });
                    loop.after(loop, 1000, [entry] { entry.remove(); });
                });
                entry.set("placeholder", [&p](auto error) {
                    p.listedAt = Steady::now();
                    p.listed = !error;
                });
            });
        }
        auto deadline = Steady::now() + std::chrono::milliseconds(int64_t(spreadMs) + 30000);
        while (paired < count && Steady::now() < deadline)
            loop.runOnce(5);
        // Let the last listings' acknowledgements in.
        auto settle = Steady::now() + std::chrono::milliseconds(200);
        while (Steady::now() < settle)
            loop.runOnce(5);

        std::vector<double> latencies;
        int early = 0;
        for (Player& p : players) {
            if (p.room.empty() || !p.listed)
                continue;
            auto cut = p.room.find('_');
            std::string a = p.room.substr(0, cut), b = p.room.substr(cut + 1);
            Player* partner = byUid[a == p.tokens->uid() ? b : a];
            if (!partner || !partner->listed)
                continue;
            auto second = std::max(p.listedAt, partner->listedAt);
            double ms = std::chrono::duration<double, std::milli>(p.roomAt - second).count();
            if (ms < 0)
                ++early; // the room id overtook an acknowledgement
            latencies.push_back(std::max(0.0, ms));
        }
        state.counters["players"] = count;
        state.counters["paired"] = paired;
        state.counters["room_before_ack"] = early;
        state.counters["p50_ms"] = percentile(latencies, 0.50);
        state.counters["p99_ms"] = percentile(latencies, 0.99);
        state.counters["max_ms"] = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
        for (Player& p : players)
            p.db.reset();
        server.stop(SIGTERM);
    }
}

BENCHMARK(BM_PairingLatency)
    ->ArgNames({"players", "seconds", "friend", "sync"})
    ->Args({1000, 10, 0, 1})
    ->Args({1000, 10, 1, 1})
    ->Args({1000, 10, 0, 0})
    ->Args({1000, 10, 1, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
