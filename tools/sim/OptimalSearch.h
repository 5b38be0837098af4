#pragma once
// Exact minimum of the expected number of guesses for hit-and-blow with n distinct digits:
// the best strategy over all guesses (any valid number, consistent with the answers or not),
// found by branch and bound over the sets of numbers still possible.
//
// Feasible for 3 digits (720 numbers) in seconds to minutes; far out of reach for 4 digits.
// The search uses one symmetry: digits that no guess so far contained are interchangeable,
// so of the guesses that differ only in which unused digits they take, one is tried.

#include "rules/NumberSpace.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexlo {

class OptimalSearch {
public:
    explicit OptimalSearch(int length);

    int numberCount() const { return static_cast<int>(_space.size()); }
    // The sum over every secret of the guesses the best strategy needs (the last, all-hit
    // guess included); divide by numberCount() for the average.
    long totalGuesses();
    // The largest number of guesses of the strategy found (one of possibly several optima).
    int worstOfOptimum();
    std::uint64_t nodesVisited() const { return _nodes; }

private:
    using Set = std::vector<std::uint16_t>;

    int solve(Set const& set, unsigned usedDigits, int beta);
    int depthOf(Set const& set, unsigned usedDigits);
    int lowerBound(std::size_t size) const;
    std::uint8_t response(std::size_t guess, std::size_t secret) const
    {
        return _responses[guess * _space.size() + secret];
    }
    static std::string keyOf(Set const& set);

    int _length;
    int _allHit;
    int _branches;
    NumberSpace _space;
    std::vector<std::uint8_t> _responses;
    std::vector<int> _lowerBounds;
    std::unordered_map<std::string, int> _exact;
    std::unordered_map<std::string, int> _atLeast;
    std::unordered_map<std::string, std::uint16_t> _bestGuess;
    std::uint64_t _nodes = 0;
};

} // namespace vexlo
