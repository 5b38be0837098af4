#pragma once
// The deduction review of a finished match: for each side and each of its guesses, how many
// of the other side's secrets were still possible before and after it, what it taught in
// bits, whether it could itself have been the secret, the best guess of that moment and a
// short verdict. A side knows what its player saw: its own guesses and their answers, the
// answers of its own High/Low and Shot, and that the other side reordered (Shuffle) or
// changed one digit of (Change, with the changed card's place and class) its secret.
//
// The best guess is the one with the fewest secrets left on average (the sum over the
// answers of the squared sizes of what each answer leaves, an all-hit leaving none), over
// every valid number; of equal ones, a possible secret first, then the smallest, and the
// guess under review itself when it is one of them. Guesses
// that differ only in digits nothing has told apart are tried once (`canonicalGuesses`).
//
// Not for: showing it (the review screen, `vexlo-sim review`). It trusts nothing in the
// record: a fact that no secret fits, an answer that the recorded secret does not give, a
// guess that is no valid number or a Change that is no valid change ends that side's review
// at its turn as inconsistent; the rest of the side's lines are listed without analysis.

#include "rules/MatchTranscript.h"

#include <array>
#include <string>
#include <vector>

namespace vexlo {

enum class GuessVerdict { Best, Good, Inaccurate, Lucky };

struct GuessReview {
    int turn = 0;
    std::string guess;
    Score score;
    bool analysed = false; // false from the turn the record stops fitting together
    int before = 0; // secrets possible before the guess
    int after = 0; // and after its answer (1 after an all-hit)
    double bits = 0; // log2(before / after)
    bool couldBeSecret = false;
    double expectedLeft = 0; // secrets left on average after this guess
    std::string bestGuess;
    double bestExpectedLeft = 0;
    GuessVerdict verdict = GuessVerdict::Good;
};

struct SideReview {
    std::vector<GuessReview> guesses;
    // The turn after which exactly one secret remained (0: never); a later Shuffle or
    // Change that opened the field again clears it.
    int certainTurn = 0;
    int inconsistentFromTurn = 0; // 0: the whole record fits
    std::string problem; // what did not fit, in English, for tools
    std::string finalSecret; // the secret this side guessed at, as the record ends ("" unknown)
};

struct MatchReview {
    RuleMode ruleMode = RuleMode::Normal;
    std::array<SideReview, 2> sides; // side 1 guessing side 2's secret, side 2 guessing side 1's
};

MatchReview reviewMatch(MatchTranscript const& transcript);

// "best", "good", "inaccurate" or "lucky".
std::string_view verdictName(GuessVerdict verdict);

// The review as a plain text table (what `vexlo-sim review` prints).
std::string formatReview(MatchTranscript const& transcript, MatchReview const& review);

} // namespace vexlo
