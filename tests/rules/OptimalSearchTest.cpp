/*
 * Compares OptimalSearch with a slower exhaustive search that serves as the reference. PlainSearch
 * lists the valid numbers, tabulates the answer for each guess and secret, and then recursively
 * splits the set of possible secrets by answer, remembering solved sets. Both searches must arrive
 * at the same total for two digits.
 */
#include "OptimalSearch.h"

#include "rules/Numbers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// The same minimum without lower bounds, symmetry or ordering: every guess at every set. Small
// enough for two digits (90 numbers, indices fit a byte).
class PlainSearch {
public:
    explicit PlainSearch(int length)
        : _length(length)
    {
        for (int value = 0; value < 10000; ++value) {
            // Adding 10000 keeps leading zeros: value 3 becomes 10003, whose last two characters
            // are 03. Short lengths yield the same text repeatedly, hence the search for
            // duplicates.
            std::string const text = std::to_string(value + 10000).substr(5 - static_cast<std::size_t>(length));
            if (isValidNumber(text, length) && std::find(_numbers.begin(), _numbers.end(), text) == _numbers.end()) {
                _numbers.push_back(text);
            }
        }
        for (std::string const& guess : _numbers) {
            for (std::string const& secret : _numbers) {
                Score const score = scoreGuess(guess, secret, length);
                // Blows never exceed 4, so a factor of 5 gives each pair of hits and blows its own
                // code; one hit and two blows make 7.
                _codes.push_back(score.hits * 5 + score.blows);
            }
        }
    }

    int numberCount() const { return static_cast<int>(_numbers.size()); }

    int total()
    {
        std::vector<std::uint8_t> all(_numbers.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i] = static_cast<std::uint8_t>(i);
        }
        return solve(all);
    }

private:
    int solve(std::vector<std::uint8_t> const& set)
    {
        if (set.size() == 1) {
            return 1;
        }
        // Sets start in ascending order and parts are filled in that order, so equal sets always
        // produce equal keys.
        std::string const key(set.begin(), set.end());
        if (auto const found = _memo.find(key); found != _memo.end()) {
            return found->second;
        }
        int best = 1 << 30;
        std::size_t const count = _numbers.size();
        for (std::size_t guess = 0; guess < count; ++guess) {
            std::array<int, 25> sizes {};
            for (std::uint8_t const s : set) {
                ++sizes[static_cast<std::size_t>(_codes[guess * count + s])];
            }
            auto const allHit = static_cast<std::size_t>(_length * 5);
            // A guess that leaves the whole set under one answer is skipped, because solve would
            // call itself with the same set without end. Guessing a member of the set always
            // splits it, so best does get a value.
            bool const learns = std::none_of(sizes.begin(), sizes.end(), [&](int size) {
                return size == static_cast<int>(set.size());
            }) || sizes[allHit] == 1;
            if (!learns) {
                continue;
            }
            // Each secret in the set pays for this guess, then the parts add their own costs. Two
            // secrets cost 2 + 1 = 3: one is found at once, the other by the next guess.
            int cost = static_cast<int>(set.size());
            for (std::size_t code = 0; code < sizes.size() && cost < best; ++code) {
                if (code == allHit || sizes[code] == 0) {
                    continue;
                }
                std::vector<std::uint8_t> part;
                for (std::uint8_t const s : set) {
                    if (static_cast<std::size_t>(_codes[guess * count + s]) == code) {
                        part.push_back(s);
                    }
                }
                cost += solve(part);
            }
            best = std::min(best, cost);
        }
        _memo.emplace(key, best);
        return best;
    }

    int _length;
    std::vector<std::string> _numbers;
    std::vector<int> _codes; // answer code of guess g for secret s at g * count + s
    std::unordered_map<std::string, int> _memo;
};

TEST(OptimalSearchTest, BranchAndBoundFindsThePlainMinimumForTwoDigits)
{
    OptimalSearch search(2);
    PlainSearch plain(2);
    ASSERT_EQ(search.numberCount(), 90);
    ASSERT_EQ(plain.numberCount(), 90);
    // The first guess finds at most one secret and the other 89 need two or more, so 1 + 2 * 89 =
    // 179 is a floor. It cannot be reached, since two digits give far fewer than 89 different
    // answers.
    long const total = search.totalGuesses();
    EXPECT_EQ(total, plain.total());
    EXPECT_GE(search.worstOfOptimum(), 1);
    // Any strategy needs at least one guess per secret and more for all but one.
    EXPECT_GT(total, 2 * 90 - 1);
}

} // namespace
} // namespace vexlo
