#pragma once
// Whole searches of one side for a secret that stays put, for measuring strength: the
// computer opponent at a level, or a strategy that always guesses a number consistent with
// every earlier answer.
//
// A search runs past the ten turns of a match (the boards get more lines) so that averages
// and worst cases are measured, not cut off; SIM_TURN_LIMIT only guards against a search
// that never ends.

#include "rules/RuleMode.h"
#include "runtime/Random.h"

#include <string>
#include <vector>

namespace vexlo {

inline constexpr int SIM_TURN_LIMIT = 200;

struct SearchFigures {
    int games = 0;
    double averageGuesses = 0;
    int worstGuesses = 0;
    double shareWithinTen = 0; // found with at most 10 guesses
    int unfinished = 0; // not found within SIM_TURN_LIMIT guesses
};

// Guesses the computer at `level` needs for `secret`; items are chosen and used in Item Mode.
int playCpuSearch(RuleMode mode, int level, std::string const& secret, RandomSource& random);
// Guesses a uniformly random number consistent with every answer so far needs for `secret`.
int playConsistentSearch(int length, std::string const& secret, RandomSource& random);

SearchFigures summarise(std::vector<int> const& guessCounts);

} // namespace vexlo
