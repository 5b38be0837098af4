/*
 * Plays whole searches against a fixed secret and condenses their guess counts into figures.
 * playCpuSearch drives the computer opponent through a match state in which only side 2 moves,
 * while playConsistentSearch works on its own shrinking list of candidates. Both return the number
 * of the guess that hit, and summarise takes a list of such counts.
 */
#include "CpuSimulation.h"

#include "rules/CpuOpponent.h"
#include "rules/MatchState.h"
#include "rules/NumberSpace.h"
#include "rules/Numbers.h"

#include <algorithm>
#include <variant>

namespace vexlo {

int playCpuSearch(RuleMode mode, int level, std::string const& secret, RandomSource& random)
{
    MatchState state(mode, SIM_TURN_LIMIT);
    state.resetForMatch(mode);
    CpuOpponent cpu(state, random);
    cpu.setLevel(level);
    state._rightNumbers1 = secret;
    state._rightNumbers2 = getRandomUniqueNum(state.numberLength(), random);
    if (mode == RuleMode::Item) {
        cpu.chooseCpuItems();
    }
    state._currentPlayer = 2;
    for (int turn = 1; turn <= SIM_TURN_LIMIT; ++turn) {
        state._currentTurn = turn;
        cpu._cpuRetryCount = 0;
        CpuMove const move = cpu.decideMoveAtOnce(mode == RuleMode::Item);
        cpu.enterCpuGuess(move.guess);
        if (state._success2) {
            return turn;
        }
    }
    // One past the limit marks a search that never hit; summarise recognises it because 201 > 200.
    return SIM_TURN_LIMIT + 1;
}

int playConsistentSearch(int length, std::string const& secret, RandomSource& random)
{
    NumberSpace const space(length);
    std::vector<std::size_t> possible(space.size());
    for (std::size_t i = 0; i < possible.size(); ++i) {
        possible[i] = i;
    }
    for (int turn = 1;; ++turn) {
        std::size_t const guess
            = possible[static_cast<std::size_t>(getRandomInt(0, static_cast<int>(possible.size()) - 1, random))];
        int const answer = answerCode(scoreGuess(space.text(guess), secret, length));
        if (answer == space.allHitCode()) {
            return turn;
        }
        // The number just guessed drops out as well, since against itself it would score the
        // all-hit. A valid secret matches every answer and stays, so the list never runs empty and
        // the loop ends.
        std::erase_if(possible, [&](std::size_t candidate) { return space.code(guess, candidate) != answer; });
    }
}

SearchFigures summarise(std::vector<int> const& guessCounts)
{
    SearchFigures figures;
    figures.games = static_cast<int>(guessCounts.size());
    // Leaves the averages at 0 rather than dividing by zero.
    if (guessCounts.empty()) {
        return figures;
    }
    long total = 0;
    int withinTen = 0;
    for (int const count : guessCounts) {
        total += count;
        figures.worstGuesses = std::max(figures.worstGuesses, count);
        withinTen += count <= 10 ? 1 : 0;
        figures.unfinished += count > SIM_TURN_LIMIT ? 1 : 0;
    }
    figures.averageGuesses = static_cast<double>(total) / static_cast<double>(guessCounts.size());
    figures.shareWithinTen = static_cast<double>(withinTen) / static_cast<double>(guessCounts.size());
    return figures;
}

} // namespace vexlo
