// Save store costs on this machine's disk, durability on (synchronous=FULL): the flush of
// a typical change (one key), the flush of every key, and the launch load of a player who
// has played 20 seasons in every mode with 200 watchwords. Each flush benchmark reports
// the median and 99th percentile of single flushes (p50_us, p99_us), the figure the 2 ms
// target is about; the journal mode is the argument (0 WAL, 1 rollback DELETE, 2 rollback
// TRUNCATE).
//
// The store lives in a temporary folder on the same file system as /tmp; point TMPDIR at
// another disk to measure that one.

#include "app/LocalStore.h"
#include "app/PlayerData.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace vexlo;

constexpr int SEASONS = 20;
constexpr int WATCHWORDS = 200;

class Folder {
public:
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexlo-store-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        _path = pattern;
    }
    ~Folder() { std::filesystem::remove_all(_path); }
    std::filesystem::path const& path() const { return _path; }

private:
    std::filesystem::path _path;
};

PlayerLoadContext launch()
{
    return {DateTime(1772150400000, 540), TextList(536, "word")};
}

// A player of many seasons: every season's rating and record in all three modes, 200
// watchwords with their records in each mode, full mission and crown tables.
void growPlayer(PlayerData& data)
{
    data.avoidNullObject(SEASONS);
    for (RuleMode mode : RULE_MODES) {
        for (int season = 1; season <= SEASONS; ++season) {
            std::string const key = "season" + std::to_string(season);
            data.rating(mode).set(key, 1500 + season * 7);
            data.record(mode).set(key, {40.0 + season, 30.0, 2.0});
        }
        for (int word = 0; word < WATCHWORDS; ++word)
            data.friendRecord(mode).set("あいことば" + std::to_string(word), {3, 2, 1});
        data.recentWatchwords(mode) = {"a", "b", "c", "d"};
        data.recentWinTurns(mode) = {4, 5, 6, 7, 5, 4, 6, 7, 8, 5};
    }
    for (int season = 1; season < SEASONS; ++season) {
        std::string const key = "season" + std::to_string(season);
        data._pastSeasonRanks.set(key, {{"rating", 201}, {"wins", 150}, {"rating_item", 201}, {"wins_item", 201}});
        (*data._numCrowns.find("normalMode")).set(key, 1);
        (*data._rankingFixedDate.find("normalMode")).set(key, 1.7e12 + season);
    }
    for (int mission = 0; mission < 12; ++mission)
        for (int step = 1; step <= 8; ++step)
            data._achievedMissions["_mainMissions"].set("0_" + std::to_string(mission) + "_" + std::to_string(step), 2);
    for (int match = 0; match < 30; ++match)
        data._randomMatchRecords.push_back(SaveRecord {{"timestamp", 1.7e12 + match}, {"opponent", "uid"},
            {"result", "win"}, {"reason", "allHit"}, {"lastTurn", 5}, {"beforeRating", 1500}, {"afterRating", 1520},
            {"timeString", "2026/2/27 9:00:00"}, {"ruleMode", "normalMode"}, {"season", 15}});
}

void storeEverything(PlayerData& data)
{
    for (auto key : PlayerData::keys())
        data.storeKey(key);
    if (!data.flush())
        std::abort();
}

void reportPercentiles(benchmark::State& state, std::vector<double>& micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

// Times one change and the flush that makes it durable, in microseconds.
template <class Change>
void timeFlush(benchmark::State& state, PlayerData& data, std::vector<double>& micros, Change change)
{
    auto const begin = std::chrono::steady_clock::now();
    change();
    if (!data.flush())
        state.SkipWithError("flush failed");
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
}

void BM_FlushOneKey(benchmark::State& state)
{
    Folder folder;
    LocalStore store(folder.path(), LocalStore::DEFAULT_NAME, {static_cast<JournalMode>(state.range(0))});
    PlayerData data;
    data.load(store, launch());
    growPlayer(data);
    storeEverything(data);
    std::vector<double> micros;
    for (auto _ : state) {
        timeFlush(state, data, micros, [&] { data.setAndStore(data._ownedCoins, data._ownedCoins + 10); });
    }
    reportPercentiles(state, micros);
}
BENCHMARK(BM_FlushOneKey)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->MinTime(2);

// A count added inside a record triple, written through the persistence rule.
void BM_FlushInPlaceTriple(benchmark::State& state)
{
    Folder folder;
    LocalStore store(folder.path());
    PlayerData data;
    data.load(store, launch());
    growPlayer(data);
    storeEverything(data);
    std::vector<double> micros;
    for (auto _ : state) {
        timeFlush(state, data, micros, [&] { (*data._friendRecord.find("あいことば7"))[0] += 1; });
    }
    reportPercentiles(state, micros);
}
BENCHMARK(BM_FlushInPlaceTriple)->Unit(benchmark::kMicrosecond)->MinTime(2);

// Every key of a grown player written into a new file at once, the largest flush there is.
void BM_FlushWholeStore(benchmark::State& state)
{
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<Folder>();
        auto store = std::make_unique<LocalStore>(
            folder->path(), LocalStore::DEFAULT_NAME, LocalStoreOptions {static_cast<JournalMode>(state.range(0))});
        PlayerData data;
        data.load(*store, launch());
        growPlayer(data);
        state.ResumeTiming();
        timeFlush(state, data, micros, [&] {
            for (auto key : PlayerData::keys())
                data.storeKey(key);
        });
        state.PauseTiming();
        store.reset();
        folder.reset();
        state.ResumeTiming();
    }
    reportPercentiles(state, micros);
}
BENCHMARK(BM_FlushWholeStore)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What a launch pays: open (lock, integrity check, read every row), load every field,
// write back the three launch keys (unchanged, so no transaction) and back-fill.
void BM_LoadGrownStore(benchmark::State& state)
{
    Folder folder;
    {
        LocalStore store(folder.path());
        PlayerData data;
        data.load(store, launch());
        growPlayer(data);
        storeEverything(data);
    }
    std::int64_t bytes = 0;
    for (auto _ : state) {
        LocalStore store(folder.path());
        PlayerData data;
        data.load(store, launch());
        data.avoidNullObject(15);
        benchmark::DoNotOptimize(data._friendRecord_four.size());
        bytes = static_cast<std::int64_t>(std::filesystem::file_size(store.filePath()));
    }
    state.counters["file_kB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_LoadGrownStore)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
