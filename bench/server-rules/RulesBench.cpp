// What the rules cost per request, with the project's rules file and a store holding many
// matches, so that the figures include the views' lookups: the hot writes of the room protocol
// (one field per guess or acknowledgement), the ready record (every field validated), a ranking
// entry, the room stream's read check and a ranking query's index check.

#include "rules/RulesEngine.h"
#include "store/TreeStore.h"

#include <fstream>
#include <sstream>

#include <benchmark/benchmark.h>

namespace {

using namespace vexlo::server;

constexpr int ROOMS = 5000;
constexpr int64_t NOW = 1772400000000;
const std::string DATE = "Wed Apr 12 15:30:17 GMT-0700 2006";

nlohmann::json readyRecord()
{
    return {{"state", "ready"}, {"nickname", "Player"}, {"charaID", "3"}, {"frameID", "0"}, {"wallpaperID", "0"},
        {"rating", 1520}, {"date", DATE}, {"season", 15}, {"lastSeasonRank", 201}, {"numCrowns", 0}};
}

std::string uid(int i)
{
    return "u" + std::to_string(100000 + i) + "aaaaaaaaaaaaaaaaaaaaa";
}
std::string room(int i)
{
    return uid(2 * i) + "_" + uid(2 * i + 1);
}

struct World {
    World()
        : engine(RulesEngine::fromFile(VEXLO_RULES_FILE))
    {
        nlohmann::json games = nlohmann::json::object();
        for (int i = 0; i < ROOMS; ++i) {
            games[room(i)]["players"][uid(2 * i)] = readyRecord();
            games[room(i)]["players"][uid(2 * i + 1)] = readyRecord();
        }
        store.set(Path::parse("/games"), games);
        nlohmann::json board = nlohmann::json::object();
        for (int i = 0; i < 2 * ROOMS; ++i) {
            board[uid(i)] = {{"nickname", "Player"}, {"wins", i % 50}, {"rating", 1500 + i % 300}};
        }
        store.set(Path::parse("/normalMode/ranking/season15/allTime"), board);
    }

    RulesEngine engine;
    TreeStore store;
};

World& world()
{
    static World instance;
    return instance;
}

void judgeSet(benchmark::State& state, const std::string& path, const nlohmann::json& value, const RulesAuth& auth)
{
    World& w = world();
    Path location = Path::parse(path);
    for (auto _ : state) {
        PreparedWrite write = w.store.prepareSet(location, value);
        auto before = w.store.view();
        auto after = w.store.afterView(write);
        RulesDecision decision = w.engine.canWrite(write, auth, *before, *after, NOW);
        if (!decision) {
            state.SkipWithError(decision.detail.c_str());
            return;
        }
        benchmark::DoNotOptimize(decision);
    }
}

void BM_LoadRulesFile(benchmark::State& state)
{
    std::ifstream in(VEXLO_RULES_FILE);
    std::stringstream text;
    text << in.rdbuf();
    std::string rules = text.str();
    for (auto _ : state) {
        benchmark::DoNotOptimize(RulesEngine::fromText(rules));
    }
}
BENCHMARK(BM_LoadRulesFile)->Unit(benchmark::kMicrosecond);

// Prepare + overlay + rules for one guess: the write of every turn.
void BM_WriteGuess(benchmark::State& state)
{
    judgeSet(state, "/games/" + room(77) + "/players/" + uid(154) + "/turn3", "345", RulesAuth::user(uid(154)));
}
BENCHMARK(BM_WriteGuess);

void BM_WriteReadyRecord(benchmark::State& state)
{
    judgeSet(state, "/games/" + room(77) + "/players/" + uid(154), readyRecord(), RulesAuth::user(uid(154)));
}
BENCHMARK(BM_WriteReadyRecord);

void BM_WriteRankingEntry(benchmark::State& state)
{
    nlohmann::json entry = {{"nickname", "Player"}, {"charaID", "3"}, {"frameID", "0"}, {"rating", 1520}, {"wins", 3},
        {"appVer", "2.1.0"}, {"winRate", 6667}, {"averageWinTurn", 5}, {"recentWinTurns", "5/7/4"},
        {"lastSeasonRank", 201}, {"numCrowns", 0}, {"updatedAt", DATE}};
    judgeSet(state, "/normalMode/ranking/season15/allTime/" + uid(9), entry, RulesAuth::user(uid(9)));
}
BENCHMARK(BM_WriteRankingEntry);

// The same guess with the operator credential: the store's share of the cost, without rules.
void BM_WriteGuessWithoutRules(benchmark::State& state)
{
    judgeSet(state, "/games/" + room(77) + "/players/" + uid(154) + "/turn3", "345", RulesAuth::operatorCredential());
}
BENCHMARK(BM_WriteGuessWithoutRules);

// What a stream re-checks after every change of its room.
void BM_ReadRoom(benchmark::State& state)
{
    World& w = world();
    Path location = Path::parse("/games/" + room(77));
    RulesAuth auth = RulesAuth::user(uid(155));
    for (auto _ : state) {
        auto root = w.store.view();
        benchmark::DoNotOptimize(w.engine.canRead(location, auth, *root, NOW));
    }
}
BENCHMARK(BM_ReadRoom);

void BM_CheckRankingQuery(benchmark::State& state)
{
    World& w = world();
    Path location = Path::parse("/normalMode/ranking/season15/allTime");
    Path wins = Path::parse("wins");
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.engine.checkQuery(location, QuerySpec::OrderBy::Child, wins));
    }
}
BENCHMARK(BM_CheckRankingQuery);

} // namespace

BENCHMARK_MAIN();
