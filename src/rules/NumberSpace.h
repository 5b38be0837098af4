#pragma once
// Every valid number of one length (720 of three digits, 5040 of four), in ascending order,
// and the answer of any guess to any secret as one small code, hits * 5 + blows. It is what
// searches over the secrets still possible share: the simulation's strategies, the exact
// optimum and the deduction review.
//
// Not for: judging a move of a match (that is `scoreGuess`, which also takes outside text).
// Indices are positions in this list; a text that is no valid number has none.
//
// Traps: `code` is computed, not looked up in a table of every pair (5040 x 5040 bytes would
// be 25 MB to build before the first answer); it costs a handful of byte loads.

#include "rules/Numbers.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// Codes 0 to 24; with n digits only some occur (n * 5 + 0 is the all-hit).
inline constexpr int ANSWER_CODES = 25;

inline constexpr int answerCode(Score score)
{
    return score.hits * 5 + score.blows;
}
inline constexpr Score scoreOfCode(int code)
{
    return {code / 5, code % 5};
}

class NumberSpace {
public:
    explicit NumberSpace(int length);

    int length() const { return _length; }
    std::size_t size() const { return _texts.size(); }
    std::string const& text(std::size_t index) const { return _texts[index]; }
    // One bit per digit the number holds.
    unsigned digitMask(std::size_t index) const { return _masks[index]; }
    std::optional<std::size_t> indexOf(std::string_view text) const;
    int allHitCode() const { return _length * 5; }

    // The answer to guess `guess` when the secret is `secret`, as `answerCode`.
    int code(std::size_t guess, std::size_t secret) const
    {
        auto const& where = _positions[guess];
        auto const& digits = _digits[secret];
        int hits = 0;
        int shared = 0;
        for (int i = 0; i < _length; ++i) {
            int const at = where[digits[static_cast<std::size_t>(i)]];
            hits += at == i ? 1 : 0;
            shared += at >= 0 ? 1 : 0;
        }
        return hits * 5 + (shared - hits);
    }

    // One guess of each class of guesses that differ only in which interchangeable digits they
    // hold. Interchangeable are the digits outside `usedDigits` (a mask) and, when
    // `byHighLow`, only those of one class (0 to 4, 5 to 9). The guess kept is the smallest of
    // its class: its free digits are the smallest free ones, in ascending order. Valid as long
    // as what is known treats interchangeable digits alike.
    std::vector<std::uint16_t> canonicalGuesses(unsigned usedDigits, bool byHighLow) const;

private:
    int _length;
    std::vector<std::string> _texts;
    std::vector<unsigned> _masks;
    std::vector<std::array<std::uint8_t, MAX_NUMBER_LENGTH>> _digits;
    // Per number, the place of each digit 0 to 9 in it, or -1.
    std::vector<std::array<std::int8_t, 10>> _positions;
    // Index + 1 by the digits read as a decimal number (0 = no valid number).
    std::vector<std::uint16_t> _byValue;
};

} // namespace vexlo
