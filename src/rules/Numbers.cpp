/*
 * Scores guesses, checks number texts and draws random numbers, all on characters without
 * converting the text to an integer. Scoring tolerates malformed text, while the validity check is
 * strict, so the two can be used independently.
 */
#include "rules/Numbers.h"

#include <algorithm>
#include <array>

namespace vexlo {

Score scoreGuess(std::string_view guess, std::string_view secret, int length)
{
    // Both lengths are cut to this limit and to the text itself, so short text is never read past
    // its end. Guess 123 against 132 gives one hit and two blows.
    auto const limit = static_cast<std::size_t>(std::clamp(length, 0, MAX_NUMBER_LENGTH));
    auto const guessLength = std::min(guess.size(), limit);
    auto const secretLength = std::min(secret.size(), limit);
    Score score;
    for (std::size_t i = 0; i < guessLength; ++i) {
        for (std::size_t j = 0; j < secretLength; ++j) {
            if (guess[i] == secret[j]) {
                if (i == j) {
                    ++score.hits;
                } else {
                    ++score.blows;
                }
            }
        }
    }
    return score;
}

bool isValidNumber(std::string_view text, int length)
{
    // More than ten distinct digits cannot exist.
    if (length < 1 || length > 10 || text.size() != static_cast<std::size_t>(length)) {
        return false;
    }
    unsigned seen = 0;
    for (char const c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        // The range test above keeps the shift between 0 and 9.
        unsigned const bit = 1U << (c - '0');
        if ((seen & bit) != 0) {
            return false;
        }
        seen |= bit;
    }
    return true;
}

std::string getRandomUniqueNum(int length, RandomSource& source)
{
    std::array<char, 10> pool {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    int poolSize = 10;
    std::string result;
    int const count = std::clamp(length, 0, 10);
    result.reserve(static_cast<std::size_t>(count));
    for (int drawn = 0; drawn < count; ++drawn) {
        // Only the first poolSize entries are still live. Drawing index 2 twice gives 2, then 3,
        // since 3 has moved into the gap.
        int const index = getRandomInt(0, poolSize - 1, source);
        result.push_back(pool[static_cast<std::size_t>(index)]);
        // Removing keeps the remaining digits in ascending order, as the pool starts.
        std::copy(pool.begin() + index + 1, pool.begin() + poolSize, pool.begin() + index);
        --poolSize;
    }
    return result;
}

} // namespace vexlo
