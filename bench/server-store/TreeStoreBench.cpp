// Costs of the tree store: durable writes, restart from a large store, queries, event fan-out
// and rules-style overlay reads. Run: build/bin/vexlo-bench-server-store
#include "store/Node.h"
#include "store/QueryIndex.h"
#include "store/QueryIndexPlan.h"
#include "store/QueryRunner.h"
#include "store/TreeStore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

using namespace vexlo::server;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A temporary data folder that removes itself.
struct TempDir {
    TempDir()
    {
        char pattern[] = "/tmp/vexlo-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp");
        path = pattern;
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// A room write as the match protocol makes them: a small object under a room.
json roomWrite(int64_t i)
{
    return {{"guess", std::to_string(100 + i % 900)}, {"hit", i % 3}, {"blow", i % 2}, {"time", i}};
}

void BM_DurableWrites(benchmark::State& state)
{
    TempDir dir;
    TreeStoreOptions options;
    options.dataDir = dir.path;
    options.sync = state.range(0) != 0;
    TreeStore store(options);
    std::mutex mutex;
    std::vector<double> latencies; // apply to durable, in microseconds
    int64_t i = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        store.set(Path::parse("/games/g" + std::to_string(i % 5000) + "/players/u" + std::to_string(i % 2)),
            roomWrite(i), [&mutex, &latencies, start](std::error_code) {
                double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
                std::lock_guard lock(mutex);
                latencies.push_back(us);
            });
        ++i;
    }
    // Throughput counts only writes that are durable.
    store.sync();
    std::lock_guard lock(mutex);
    state.SetItemsProcessed(static_cast<int64_t>(latencies.size()));
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50us"] = latencies[latencies.size() / 2];
        state.counters["p99us"] = latencies[latencies.size() * 99 / 100];
    }
}
BENCHMARK(BM_DurableWrites)->ArgName("sync")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_InMemoryWrites(benchmark::State& state)
{
    TreeStore store;
    int64_t i = 0;
    for (auto _ : state) {
        store.set(
            Path::parse("/games/g" + std::to_string(i % 5000) + "/players/u" + std::to_string(i % 2)), roomWrite(i));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InMemoryWrites);

// One million leaf nodes: 50,000 users of 20 fields, the shape of the game's "users" node.
void fillMillion(TreeStore& store)
{
    for (int u = 0; u < 50000; ++u) {
        json user;
        for (int f = 0; f < 20; ++f)
            user["field" + std::to_string(f)] = f % 3 == 0 ? json("text value " + std::to_string(u)) : json(u * f);
        store.set(Path::parse("/users/uid" + std::to_string(u)), user);
    }
}

void BM_RestartMillionNodes(benchmark::State& state)
{
    TempDir dir;
    TreeStoreOptions options;
    options.dataDir = dir.path;
    options.sync = false;
    {
        TreeStore store(options);
        fillMillion(store);
        store.snapshot();
        store.waitForSnapshot();
        // A log tail after the snapshot, replayed at start.
        for (int64_t i = 0; i < state.range(0); ++i)
            store.set(Path::parse("/games/g" + std::to_string(i)), roomWrite(i));
    }
    uint64_t replayed = 0;
    for (auto _ : state) {
        auto store = std::make_unique<TreeStore>(options);
        replayed = store->stats().recordsReplayed;
        // Only the start counts, not tearing down a million nodes again.
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    // Fewer than written when the log crossed the snapshot threshold meanwhile.
    state.counters["replayed"] = static_cast<double>(replayed);
}
BENCHMARK(BM_RestartMillionNodes)
    ->ArgName("tail")
    ->Arg(0)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

double residentMiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_SnapshotMillionNodes(benchmark::State& state)
{
    TempDir dir;
    TreeStoreOptions options;
    options.dataDir = dir.path;
    double before = residentMiB();
    TreeStore store(options);
    fillMillion(store);
    state.counters["treeMiB"] = residentMiB() - before;
    for (auto _ : state) {
        store.snapshot();
        store.waitForSnapshot();
    }
}
BENCHMARK(BM_SnapshotMillionNodes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RankingQuery(benchmark::State& state)
{
    TreeStore store;
    for (int64_t i = 0; i < state.range(0); ++i)
        store.set(Path::parse("/ranking/uid" + std::to_string(i)), {{"rate", (i * 7919) % 100000}, {"name", "p"}});
    QuerySpec spec = *QuerySpec::fromParameters({{"orderBy", "\"rate\""}, {"limitToLast", "100"}});
    for (auto _ : state)
        benchmark::DoNotOptimize(store.query(Path::parse("/ranking"), spec));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RankingQuery)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

std::shared_ptr<const QueryIndexPlan> rankingPlan()
{
    auto plan = std::make_shared<QueryIndexPlan>();
    plan->add({"ranking"}, IndexOrder {QuerySpec::OrderBy::Child, Path::parse("rate")});
    return plan;
}

json rankingBoard(int64_t entries)
{
    json board = json::object();
    for (int64_t i = 0; i < entries; ++i)
        board["uid" + std::to_string(i)] = {{"rate", (i * 7919) % 100000}, {"name", "p"}, {"wins", i % 400}};
    return board;
}

// The same on a declared location, its index built before the first iteration: the steady
// figure, no build spread over the iterations.
void BM_DeclaredRankingQuery(benchmark::State& state)
{
    TreeStore store({.indexes = rankingPlan()});
    store.set(Path::parse("/ranking"), rankingBoard(state.range(0)));
    store.waitForIndexes();
    QuerySpec spec = *QuerySpec::fromParameters({{"orderBy", "\"rate\""}, {"limitToLast", "200"}});
    for (auto _ : state)
        benchmark::DoNotOptimize(store.query(Path::parse("/ranking"), spec));
}
BENCHMARK(BM_DeclaredRankingQuery)->Arg(100000)->Unit(benchmark::kMicrosecond);

// What the helper thread does for a declared board built at start or replaced as a whole
// (queries meanwhile are scanned off the store's thread), next to that scan.
void BM_IndexBuild(benchmark::State& state)
{
    NodePtr board = nodeFromJson(rankingBoard(state.range(0)));
    IndexOrder order {QuerySpec::OrderBy::Child, Path::parse("rate")};
    for (auto _ : state)
        benchmark::DoNotOptimize(OrderedIndex::build(board.get(), order));
}
BENCHMARK(BM_IndexBuild)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FullScanQuery(benchmark::State& state)
{
    TreeStore store;
    store.set(Path::parse("/ranking"), rankingBoard(state.range(0)));
    QuerySpec spec = *QuerySpec::fromParameters({{"orderBy", "\"rate\""}, {"limitToLast", "200"}});
    NodePtr node = nodeFromJson(store.get(Path::parse("/ranking")));
    for (auto _ : state)
        benchmark::DoNotOptimize(runQuery(node.get(), spec));
}
BENCHMARK(BM_FullScanQuery)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// 10,000 listeners, one per room; each write reaches the one listener of its room.
void BM_EventFanOutSparse(benchmark::State& state)
{
    TreeStore store;
    int64_t heard = 0;
    for (int r = 0; r < 10000; ++r)
        store.subscribe(Path::parse("/games/g" + std::to_string(r)), [&heard](const StreamEvent&) { ++heard; });
    int64_t i = 0;
    for (auto _ : state) {
        store.set(Path::parse("/games/g" + std::to_string(i % 10000) + "/players/u1"), roomWrite(i));
        ++i;
    }
    state.SetItemsProcessed(heard);
}
BENCHMARK(BM_EventFanOutSparse);

// N listeners on one node; each write produces N events.
void BM_EventFanOutDense(benchmark::State& state)
{
    TreeStore store;
    int64_t heard = 0;
    for (int64_t l = 0; l < state.range(0); ++l)
        store.subscribe(Path::parse("/configs"), [&heard](const StreamEvent& event) {
            benchmark::DoNotOptimize(event.payload());
            ++heard;
        });
    int64_t i = 0;
    for (auto _ : state)
        store.set(Path::parse("/configs/version"), i++);
    state.SetItemsProcessed(heard);
}
BENCHMARK(BM_EventFanOutDense)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// What one listener costs in memory (trie node, registration, the callback), one per room path.
void BM_ListenerMemory(benchmark::State& state)
{
    for (auto _ : state) {
        TreeStore store;
        std::size_t before = ::mallinfo2().uordblks;
        for (int r = 0; r < 100000; ++r)
            store.subscribe(Path::parse("/games/g" + std::to_string(r)), [](const StreamEvent&) {});
        std::size_t after = ::mallinfo2().uordblks;
        state.counters["bytesPerListener"] = static_cast<double>(after - before) / 100000.0;
    }
}
BENCHMARK(BM_ListenerMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// What a rules check reads: newData a few levels below an update, in a tree of a million nodes.
void BM_OverlayReads(benchmark::State& state)
{
    TreeStore store;
    fillMillion(store);
    for (auto _ : state) {
        PreparedWrite write = store.prepareUpdate(Path::parse("/users/uid42"), {{"field1", 5}, {"field2", "x"}});
        auto after = store.afterView(write, Path::parse("/users/uid42"));
        benchmark::DoNotOptimize(after->child("field1")->isNumber());
        benchmark::DoNotOptimize(after->child("field2")->val());
        benchmark::DoNotOptimize(after->hasChildren({"field0", "field3"}));
        benchmark::DoNotOptimize(store.view(Path::parse("/users/uid42/field0"))->val());
    }
}
BENCHMARK(BM_OverlayReads)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
