/*
 * Builds the list of valid numbers once, in the constructor, and answers lookups from it. The
 * vectors of texts, masks, digits and positions run in parallel, so one index names the same
 * number in each, and ascending value order makes that index stable for a given length. indexOf
 * goes from text back to index through a table keyed by value, and canonicalGuesses walks the
 * finished list to thin out guesses that are equivalent.
 */
#include "rules/NumberSpace.h"

#include <algorithm>

namespace vexlo {

NumberSpace::NumberSpace(int length)
    : _length(std::clamp(length, 1, MAX_NUMBER_LENGTH))
    , _byValue(10000, 0)
{
    int limit = 1;
    for (int i = 0; i < _length; ++i) {
        limit *= 10;
    }
    // The text keeps its leading zeros: with three digits, value 12 becomes "012", which is the
    // first valid number and gets index 0.
    std::string text(static_cast<std::size_t>(_length), '0');
    for (int value = 0; value < limit; ++value) {
        int rest = value;
        for (int i = _length - 1; i >= 0; --i) {
            text[static_cast<std::size_t>(i)] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        if (!isValidNumber(text, _length)) {
            continue;
        }
        std::array<std::uint8_t, MAX_NUMBER_LENGTH> digits {};
        std::array<std::int8_t, 10> positions {};
        positions.fill(-1);
        unsigned mask = 0;
        for (int i = 0; i < _length; ++i) {
            auto const digit = static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)] - '0');
            digits[static_cast<std::size_t>(i)] = digit;
            positions[digit] = static_cast<std::int8_t>(i);
            mask |= 1U << digit;
        }
        _texts.push_back(text);
        _masks.push_back(mask);
        _digits.push_back(digits);
        _positions.push_back(positions);
        // Stored after the push, so the size is already index + 1 and 0 stays free to mean "no
        // number".
        _byValue[static_cast<std::size_t>(value)] = static_cast<std::uint16_t>(_texts.size());
    }
}

std::optional<std::size_t> NumberSpace::indexOf(std::string_view text) const
{
    if (!isValidNumber(text, _length)) {
        return std::nullopt;
    }
    // The check above leaves at most four digits, so the value stays below 10000 and inside the
    // table.
    std::size_t value = 0;
    for (char const c : text) {
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    std::uint16_t const found = _byValue[value];
    if (found == 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - 1);
}

std::vector<std::uint16_t> NumberSpace::canonicalGuesses(unsigned usedDigits, bool byHighLow) const
{
    // The group of a free digit: 0 for all, or 0 (low) and 1 (high) by class.
    auto const groupOf = [byHighLow](unsigned digit) { return byHighLow && digit >= 5 ? 1 : 0; };
    auto const nextFree = [&](unsigned from, int group) {
        while (from < 10 && ((usedDigits & (1U << from)) != 0 || groupOf(from) != group)) {
            ++from;
        }
        return from;
    };
    std::vector<std::uint16_t> result;
    for (std::size_t g = 0; g < _texts.size(); ++g) {
        // The next free digit expected in each group; 10 means none is left and matches no digit.
        // With 1 and 2 used and no classes, 103 is kept (0, then 3), while 104 fails because 3 was
        // expected.
        std::array<unsigned, 2> fresh {nextFree(0, 0), nextFree(0, 1)};
        bool canonical = true;
        for (int i = 0; i < _length && canonical; ++i) {
            unsigned const digit = _digits[g][static_cast<std::size_t>(i)];
            if ((usedDigits & (1U << digit)) != 0) {
                continue;
            }
            auto& next = fresh[static_cast<std::size_t>(groupOf(digit))];
            if (digit != next) {
                canonical = false;
            } else {
                next = nextFree(next + 1, groupOf(digit));
            }
        }
        if (canonical) {
            result.push_back(static_cast<std::uint16_t>(g));
        }
    }
    return result;
}

} // namespace vexlo
