// Costs of the rules core: scoring one guess, and one level-5 move of the computer in its
// worst case (301 candidates, each tested against 9 earlier lines).

#include "rules/CpuOpponent.h"
#include "rules/MatchState.h"
#include "rules/Numbers.h"

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace vexlo;

void scoring(benchmark::State& run)
{
    int const length = static_cast<int>(run.range(0));
    RandomSource random(1);
    std::vector<std::string> numbers;
    for (int i = 0; i < 1024; ++i) {
        numbers.push_back(getRandomUniqueNum(length, random));
    }
    std::size_t i = 0;
    for (auto _ : run) {
        Score const score = scoreGuess(numbers[i & 1023], numbers[(i + 517) & 1023], length);
        benchmark::DoNotOptimize(score);
        ++i;
    }
}
BENCHMARK(scoring)->Arg(3)->Arg(4);

// Every candidate of the move is rejected, so the move draws 301 candidates and tests each
// against the nine earlier lines until one conflicts.
// - 3 digits: lines 1 to 8 "012" with nothing shared, line 9 "012" with three hits; the
//   candidates without 0, 1 and 2 pass eight lines and fail only the ninth.
// - 4 digits: lines 1 to 8 "0123" with nothing shared, line 9 "4567" with nothing shared;
//   candidates with a digit 0 to 3 fail at line 1, the others at line 9.
// - 4 digits, narrow pool: as before, but 0 to 3 are known out-digits, so all 301 candidates
//   come from the 360 numbers of 4 to 9 and every one runs through all nine lines; as the
//   history fills up, about 650 draws are needed to find 301 unknown candidates.
void level5MoveWorstCase(benchmark::State& run)
{
    bool const four = run.range(0) == 4;
    bool const narrowPool = run.range(1) == 1;
    RuleMode const mode = four ? RuleMode::Four : RuleMode::Normal;
    RandomSource random(2);
    for (auto _ : run) {
        run.PauseTiming();
        MatchState state(mode);
        CpuOpponent cpu(state, random);
        cpu.setLevel(5);
        state._rightNumbers1 = four ? "9876" : "987";
        for (int turn = 1; turn <= 9; ++turn) {
            state.board(2).writeGuess(turn, four ? (turn < 9 ? "0123" : "4567") : "012");
            state.board(2).writeResult(turn, Score {!four && turn == 9 ? 3 : 0, 0});
        }
        if (narrowPool) {
            cpu._cpuOutNums = {"0", "1", "2", "3"};
        }
        state._currentTurn = 10;
        run.ResumeTiming();
        CpuMove const move = cpu.runCpuLogic();
        benchmark::DoNotOptimize(move);
        if (cpu._cpuRetryCount != 300) {
            run.SkipWithError("the move did not reject 300 candidates");
        }
    }
}
BENCHMARK(level5MoveWorstCase)
    ->ArgNames({"digits", "narrowPool"})
    ->Args({3, 0})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Unit(benchmark::kMicrosecond);

// Item Mode, level 5: the item decision and the move of the computer in one go, as the match
// flow runs them, in the heaviest case: the computer holds Change and Shot with Shot used, the
// player's board triggers a Change from its last line (every line is scanned), and the move
// after it rejects 300 candidates as in level5MoveWorstCase.
void level5ItemDecisionAndMoveWorstCase(benchmark::State& run)
{
    RandomSource random(2);
    for (auto _ : run) {
        run.PauseTiming();
        MatchState state(RuleMode::Item);
        CpuOpponent cpu(state, random);
        cpu.setLevel(5);
        state._rightNumbers1 = "987";
        state._rightNumbers2 = "345";
        state._selectedItems2 = {"change"};
        state._usedItems2 = {"shot"};
        for (int turn = 1; turn <= 9; ++turn) {
            state.board(2).writeGuess(turn, "012");
            state.board(2).writeResult(turn, Score {turn == 9 ? 3 : 0, 0});
            state.board(1).writeGuess(turn, turn == 9 ? "354" : "678");
            state.board(1).writeResult(turn, Score {turn == 9 ? 1 : 0, turn == 9 ? 2 : 0});
        }
        state._currentTurn = 10;
        state._currentPlayer = 2;
        run.ResumeTiming();
        CpuMove const move = cpu.decideMoveAtOnce(true);
        benchmark::DoNotOptimize(move);
        if (state._usedItems2.size() != 2) {
            run.SkipWithError("the computer did not use its Change");
        }
    }
}
BENCHMARK(level5ItemDecisionAndMoveWorstCase)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
