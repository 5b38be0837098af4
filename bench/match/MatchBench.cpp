// Costs of the rules core: scoring one guess, and one level-5 move of the computer in its
// worst case (301 candidates, each tested against 9 earlier lines).

#include "rules/CpuOpponent.h"
#include "rules/DeductionReview.h"
#include "rules/ItemPlay.h"
#include "rules/MatchState.h"
#include "rules/Numbers.h"

#include <array>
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

// The deduction review of a whole match: ten guesses a side, none of them the secret, drawn at
// random (a random guess leaves more secrets than a good one, so the later turns weigh more),
// and for each the best of every number at that moment. With `items`, a 3-digit Item Mode
// match where both sides use High/Low and Shot and one side's Shuffle and Change reopen the
// other's field.
MatchTranscript tenTurnMatch(int length, bool items, RandomSource& random)
{
    MatchTranscript match;
    match.ruleMode = length == 4 ? RuleMode::Four : (items ? RuleMode::Item : RuleMode::Normal);
    match.secret1 = getRandomUniqueNum(length, random);
    match.secret2 = getRandomUniqueNum(length, random);
    std::array<std::string, 2> secrets {match.secret2, match.secret1}; // what each side guesses at
    auto const shot = [&](int turn, int side) {
        char const digit = static_cast<char>('0' + getRandomInt(0, 9, random));
        auto const at = secrets[static_cast<std::size_t>(side - 1)].find(digit);
        match.events.push_back(
            {turn, side, MatchEventKind::Shot, "", {}, digit, at == std::string::npos ? -1 : static_cast<int>(at)});
    };
    for (int turn = 1; turn <= MAX_TURNS; ++turn) {
        for (int side = 1; side <= 2; ++side) {
            std::string& target = secrets[static_cast<std::size_t>(side - 1)];
            if (items && turn == 1) {
                match.events.push_back({turn, side, MatchEventKind::HighLow, highLowLetters(target)});
            } else if (items && turn == 2) {
                shot(turn, side);
            } else if (items && side == 2 && (turn == 4 || turn == 6)) {
                // Side 2 reorders, then changes its first card: side 1's field opens twice.
                std::string& own = secrets[0];
                if (turn == 4) {
                    std::swap(own[0], own[2]);
                    match.events.push_back({turn, side, MatchEventKind::Shuffle, own});
                } else {
                    own[0] = changeChoices(own, 0).front();
                    match.events.push_back({turn, side, MatchEventKind::Change, own});
                }
            }
            std::string guess;
            do {
                guess = getRandomUniqueNum(length, random);
            } while (guess == target);
            match.events.push_back({turn, side, MatchEventKind::Guess, guess, scoreGuess(guess, target, length)});
        }
    }
    return match;
}

void reviewTenTurnMatch(benchmark::State& run)
{
    int const length = static_cast<int>(run.range(0));
    bool const items = run.range(1) == 1;
    RandomSource random(11);
    std::vector<MatchTranscript> matches;
    for (int i = 0; i < 16; ++i) {
        matches.push_back(tenTurnMatch(length, items, random));
    }
    std::size_t i = 0;
    for (auto _ : run) {
        MatchReview const review = reviewMatch(matches[i++ % matches.size()]);
        benchmark::DoNotOptimize(review);
        if (review.sides[0].guesses.size() != MAX_TURNS || review.sides[0].inconsistentFromTurn != 0) {
            run.SkipWithError("the match was not reviewed in full");
        }
    }
}
BENCHMARK(reviewTenTurnMatch)
    ->ArgNames({"digits", "items"})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
