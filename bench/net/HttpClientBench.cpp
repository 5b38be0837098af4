// What the HTTP client costs the loop's thread: CPU time (CLOCK_THREAD_CPUTIME_ID of the thread
// that runs the loop, so the loopback server's own threads are not counted) per request and
// per stream chunk, against the scripted loopback server.

#include "ReplayServer.h"
#include "net/EventStreamParser.h"
#include "net/HttpClient.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"

#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace vexlo;
using namespace vexlo::net;
using test::ReplayResponse;
using test::ReplayServer;

double threadCpuUs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// A GET of a small JSON body over one kept-alive loopback connection, start to completion.
void getSmallBody(benchmark::State& state)
{
    ReplayServer server;
    server.setRecording(false);
    server.setResponder([](auto const&) { return ReplayResponse::json(200, R"({"hit":1,"blow":2})"); });
    RealClock clock;
    EventLoop loop(clock);
    HttpClient client(loop);
    HttpRequest request;
    request.url = server.url("/rooms/r1.json?auth=token");
    request.headers = {{"Accept", "application/json"}};
    std::size_t bytes = 0;
    double const cpuStart = threadCpuUs();
    for (auto _ : state) {
        // run() until the completion quits it: a turn that delivers nothing sleeps to the next
        // frame, so turning runOnce() by hand would measure the frame period.
        client.send(request, [&](HttpResponse response) {
            bytes += response.body.size();
            loop.quit();
        });
        loop.run();
    }
    double const cpuUs = threadCpuUs() - cpuStart;
    state.counters["loop_cpu_us/request"]
        = benchmark::Counter(cpuUs / static_cast<double>(state.iterations()), benchmark::Counter::kDefaults);
    state.counters["connections"] = static_cast<double>(server.connectionsAccepted());
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(getSmallBody)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr int STREAM_EVENTS = 20000;

// One event of a database stream (about 100 bytes) arriving on its own, as in a game where the
// room changes now and then: from the socket through the loop to the parser's event.
void streamChunk(benchmark::State& state)
{
    std::vector<ReplayResponse::Piece> pieces;
    pieces.push_back({"event: put\ndata: {\"path\":\"/\",\"data\":null}\n\n"});
    for (int i = 0; i < STREAM_EVENTS; ++i)
        pieces.push_back({"event: patch\ndata: {\"path\":\"/rooms/r1\",\"data\":{\"turn\":" + std::to_string(i)
                + ",\"guess\":\"1234\",\"hit\":1,\"blow\":2}}\n\n",
            0, true});
    ReplayServer server({ReplayResponse::eventStream(std::move(pieces))});
    RealClock clock;
    EventLoop loop(clock);
    HttpClient client(loop);
    EventStreamParser parser;
    std::vector<EventStreamEvent> events;
    StreamHandlers handlers;
    std::size_t want = 1;
    handlers.onData = [&](std::string_view chunk) {
        parser.feed(chunk, events);
        if (events.size() >= want)
            loop.quit();
    };
    HttpRequest request;
    request.url = server.url("/rooms/r1.json");
    request.headers = {{"Accept", "text/event-stream"}};
    request.timeoutMs = 0;
    client.openStream(request, handlers);
    loop.run();
    double const cpuStart = threadCpuUs();
    for (auto _ : state) {
        want = events.size() + 1;
        server.openGate();
        loop.run();
    }
    double const cpuUs = threadCpuUs() - cpuStart;
    state.counters["loop_cpu_us/chunk"]
        = benchmark::Counter(cpuUs / static_cast<double>(state.iterations()), benchmark::Counter::kDefaults);
}
BENCHMARK(streamChunk)->Iterations(STREAM_EVENTS)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The parser alone on a typical event, fed in one chunk.
void parseEvent(benchmark::State& state)
{
    std::string const event = "event: patch\ndata: {\"path\":\"/rooms/r1\",\"data\":{\"turn\":7,\"guess\":\"1234\","
                              "\"hit\":1,\"blow\":2}}\n\n";
    EventStreamParser parser;
    std::vector<EventStreamEvent> events;
    for (auto _ : state) {
        events.clear();
        parser.feed(event, events);
        benchmark::DoNotOptimize(events.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * event.size()));
}
BENCHMARK(parseEvent);

} // namespace

BENCHMARK_MAIN();
