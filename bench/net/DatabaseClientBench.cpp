// What the database client costs the loop's thread (CLOCK_THREAD_CPUTIME_ID of the thread that
// runs the loop) per delivered listener event and per request, and what an idle listener holds
// in memory. The server is vexlo-server in a child process, so neither its CPU nor its heap is
// counted; the writer of the listened node is another thread of this process.

#include "ServerFixture.h"
#include "net/DatabaseClient.h"
#include "net/HttpClient.h"
#include "net/IdTokenSource.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

using namespace vexlo;
using namespace vexlo::net;
using server::test::ServerProcess;
using server::test::TempDir;

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class FixedTokens final : public IdTokenSource {
public:
    explicit FixedTokens(std::string token)
        : _token(std::move(token))
    {
    }
    std::string uid() const override { return "bench"; }
    void getIdToken(bool, TokenCallback callback) override { callback(_token); }

private:
    std::string _token;
};

// One vexlo-server child process with open rules, and one signed-up user.
struct BenchServer {
    BenchServer()
    {
        std::ofstream(dir.path() / "rules.json") << R"({"rules": {".read": "auth != null", ".write": "auth != null"}})";
        process = std::make_unique<ServerProcess>(
            std::vector<std::string> {"--port", "0", "--data-dir", (dir.path() / "data").string(), "--rules",
                (dir.path() / "rules.json").string(), "--log-level", "warn", "--no-sync"});
        auto signUp = server::test::httpRequest(process->port(), "POST",
            "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=vexlo-local-api-key",
            R"({"returnSecureToken":true})");
        idToken = signUp.json().value("idToken", "");
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(process->port()); }

    TempDir dir;
    std::unique_ptr<ServerProcess> process;
    std::string idToken;
};

BenchServer& benchServer()
{
    static BenchServer server;
    return server;
}

// Loop turns taken while waiting: many turns per answer mean the loop polled instead of sleeping.
std::uint64_t turns = 0;

template <class Done> void runUntil(EventLoop& loop, Done const& done)
{
    while (!done()) {
        loop.runOnce(5);
        ++turns;
    }
}

// A room-sized node written by another thread; the listener's loop thread parses the event,
// updates its copy and hands the whole node to the handler.
void deliveredEvent(benchmark::State& state)
{
    auto& server = benchServer();
    turns = 0;
    RealClock clock;
    EventLoop loop(clock);
    HttpClient http(loop);
    FixedTokens tokens(server.idToken);
    DatabaseClient db(loop, http, &tokens, server.url());
    std::size_t delivered = 0;
    db.ref("bench/room").on([&](DataSnapshot const& snapshot) {
        benchmark::DoNotOptimize(snapshot.child("players").childCount());
        ++delivered;
    });
    runUntil(loop, [&] { return delivered >= 1; });

    std::mutex mutex;
    std::condition_variable wanted;
    int requested = 0;
    bool stop = false;
    std::thread writer([&] {
        int written = 0;
        for (;;) {
            std::unique_lock lock(mutex);
            wanted.wait(lock, [&] { return stop || requested > written; });
            if (stop)
                return;
            lock.unlock();
            ++written;
            std::string body = R"({"turn":)" + std::to_string(written)
                + R"(,"players":{"a":{"state":"ready","answer":"123"},"b":{"state":"receiveTurnN","turn3":"456"}}})";
            server::test::httpRequest(server.process->port(), "PUT", "/bench/room.json?auth=" + server.idToken, body);
        }
    });
    for (auto _ : state) {
        std::size_t before = delivered;
        double cpu = threadCpuSeconds();
        {
            std::lock_guard lock(mutex);
            ++requested;
        }
        wanted.notify_one();
        runUntil(loop, [&] { return delivered > before; });
        state.SetIterationTime(threadCpuSeconds() - cpu);
    }
    state.counters["loop_turns"] = benchmark::Counter(double(turns), benchmark::Counter::kAvgIterations);
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wanted.notify_one();
    writer.join();
}
BENCHMARK(deliveredEvent)->Iterations(3000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// set or once, from the call to its completion, over the client's kept-alive connection.
void request(benchmark::State& state, bool write)
{
    auto& server = benchServer();
    turns = 0;
    RealClock clock;
    EventLoop loop(clock);
    HttpClient http(loop);
    FixedTokens tokens(server.idToken);
    DatabaseClient db(loop, http, &tokens, server.url());
    auto ref = db.ref("bench/requests/r");
    nlohmann::json value = {{"state", "ready"}, {"answer", "123"}, {"turn", 3}};
    bool done = false;
    std::optional<DatabaseError> failure;
    ref.set(value, [&](auto error) {
        done = true;
        failure = error;
    });
    runUntil(loop, [&] { return done; });
    for (auto _ : state) {
        if (failure) {
            state.SkipWithError(failure->message.c_str());
            break;
        }
        done = false;
        double cpu = threadCpuSeconds();
        if (write) {
            ref.set(value, [&](auto error) {
                done = true;
                failure = error;
            });
        } else {
            ref.once([&](auto error, DataSnapshot const&) {
                done = true;
                failure = error;
            });
        }
        runUntil(loop, [&] { return done; });
        state.SetIterationTime(threadCpuSeconds() - cpu);
    }
    state.counters["loop_turns"] = benchmark::Counter(double(turns), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(request, set, true)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(request, once, false)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Heap held per idle listener: its stream (transfer, parser) and its copy of a small node, each
// on a path of its own (shared: every listener on one path).
void idleListenerMemory(benchmark::State& state, bool shared)
{
    auto& server = benchServer();
    int const count = 200;
    for (int i = 0; i < count; ++i) {
        server::test::httpRequest(server.process->port(), "PUT",
            "/bench/idle/p" + std::to_string(i) + ".json?auth=" + server.idToken, R"({"state":"placeholder","n":1})");
    }
    for (auto _ : state) {
        RealClock clock;
        EventLoop loop(clock);
        HttpClient http(loop);
        FixedTokens tokens(server.idToken);
        auto db = std::make_unique<DatabaseClient>(loop, http, &tokens, server.url());
        // One listener first, so that the connection pool and the loop's own tables are in place.
        int delivered = 0;
        db->ref("bench/idle/warm").on([&](auto const&) { ++delivered; });
        runUntil(loop, [&] { return delivered == 1; });
        malloc_trim(0);
        auto before = mallinfo2().uordblks;
        for (int i = 0; i < count; ++i)
            db->ref(shared ? "bench/idle/p0" : "bench/idle/p" + std::to_string(i)).on([&](auto const&) {
                ++delivered;
            });
        runUntil(loop, [&] { return delivered == 1 + count; });
        // Let the streams settle into idleness (buffers of the first answer returned).
        for (int i = 0; i < 20; ++i)
            loop.runOnce(5);
        auto after = mallinfo2().uordblks;
        state.counters["bytes_per_listener"] = double(after - before) / count;
        state.counters["streams"] = double(db->streamCount() - 1);
        db.reset();
    }
}
BENCHMARK_CAPTURE(idleListenerMemory, ownPath, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(idleListenerMemory, sharedPath, true)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
