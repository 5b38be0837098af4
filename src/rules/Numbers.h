#pragma once
// Numbers of the game (secrets and guesses) and their judgement in hits and blows.
//
// A number is text: n distinct digit characters, a leading "0" allowed, never converted to an
// integer (012 and 12 differ). Scoring reads at most the first n characters of each text and
// only the characters that exist, so a short, long or non-digit text from outside is scored
// without reading out of range; whether such a text may be played at all is the caller's
// check (`isValidNumber`).

#include "runtime/Random.h"

#include <string>
#include <string_view>

namespace vexlo {

inline constexpr int MAX_NUMBER_LENGTH = 4;

struct Score {
    int hits = 0;
    int blows = 0;

    bool operator==(Score const&) const = default;
};

// Every position of the guess against every position of the secret (n x n pairs): equal
// characters are a hit in the same place and a blow otherwise.
Score scoreGuess(std::string_view guess, std::string_view secret, int length);

// Exactly `length` characters, each "0" to "9", none twice.
bool isValidNumber(std::string_view text, int length);

// A uniformly random valid number: digits drawn one by one out of the pool "0" to "9", each
// removed once drawn, kept in the order drawn.
std::string getRandomUniqueNum(int length, RandomSource& source);

} // namespace vexlo
