#pragma once
// The record of one match as its two players lived it: the rule mode, both secrets at the
// start, and every guess with its answer and every item use, in the order they happened. It
// is what the deduction review reads, what the save store keeps of recent matches, and what
// `vexlo-sim review` takes as text.
//
// The text form, one fact a line, `#` starts a comment, blank lines are skipped:
//
//     vexlo-match 1
//     mode itemMode
//     secrets 047 581          (side 1 "you", side 2 "opp"; "-" for a secret never known)
//     result win               (optional: win, lose or draw, from side 1)
//     1 you guess 123 0H 1B    (turn, side, the guess, its hits and blows)
//     1 opp guess 456 0H 1B
//     2 you highLow HLL        (the class of each digit of the other secret)
//     2 you shot 7 -           (the digit tried and its place 1 to n, "-" when absent)
//     2 opp shuffle 815        (the user's own secret afterwards)
//     3 opp change 835         (the user's own secret afterwards)
//
// Not for: checking that the facts fit together (answers that no secret gives, an item in a
// mode without items); that is the review's judgement, so a damaged record still reads.
// The parser refuses only what is no record at all, naming the line.

#include "rules/Numbers.h"
#include "rules/RuleMode.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

inline constexpr int MATCH_TRANSCRIPT_VERSION = 1;

enum class MatchEventKind { Guess, HighLow, Shot, Shuffle, Change };

struct MatchEvent {
    int turn = 0;
    int side = 1;
    MatchEventKind kind = MatchEventKind::Guess;
    // Guess: the guess; HighLow: the letters; Shuffle, Change: the user's secret afterwards.
    std::string number;
    Score score; // Guess
    char digit = 0; // Shot
    int position = -1; // Shot: 0-based place in the other secret, -1 when absent

    bool operator==(MatchEvent const&) const = default;
};

struct MatchTranscript {
    RuleMode ruleMode = RuleMode::Normal;
    std::string secret1; // "" when never known
    std::string secret2;
    std::string result; // "", "win", "lose" or "draw"
    std::vector<MatchEvent> events;

    bool operator==(MatchTranscript const&) const = default;
};

struct TranscriptError {
    int line = 0;
    std::string message;
};

struct ParsedTranscript {
    std::optional<MatchTranscript> transcript;
    TranscriptError error; // when there is no transcript
};

std::string writeTranscript(MatchTranscript const& transcript);
ParsedTranscript parseTranscript(std::string_view text);

// "you" and "opp".
std::string_view sideName(int side);

} // namespace vexlo
