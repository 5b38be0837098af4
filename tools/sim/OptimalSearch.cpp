/*
 * Finds the smallest total number of guesses with which one strategy can find every secret. The
 * constructor tabulates the answer for each pair of guess and secret and a lower bound for each
 * set size. solve then splits sets of possible secrets by answer, recursively, pruning with those
 * bounds and remembering results per set. totalGuesses runs it on the full set, and depthOf
 * follows the stored guesses to the longest path. Sets hold number indices in ascending order
 * throughout, and splitting keeps that order.
 */
#include "OptimalSearch.h"

#include "rules/Numbers.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vexlo {

namespace {

constexpr int RESPONSE_CODES = ANSWER_CODES;

} // namespace

OptimalSearch::OptimalSearch(int length)
    : _length(length)
    , _allHit(length * 5)
    , _space(length)
{
    std::size_t const count = _space.size();
    // One byte per pair, with the answers to guess g in row g; 720 numbers take 518,400 bytes.
    _responses.resize(count * count);
    std::array<bool, RESPONSE_CODES> possible {};
    for (std::size_t g = 0; g < count; ++g) {
        for (std::size_t s = 0; s < count; ++s) {
            auto const code = static_cast<std::uint8_t>(_space.code(g, s));
            _responses[g * count + s] = code;
            possible[code] = true;
        }
    }
    // Answers other than the all-hit: how many ways a set can split under one guess.
    _branches = static_cast<int>(std::count(possible.begin(), possible.end(), true)) - 1;

    // At most 1 secret is found with the first guess, `_branches` with the second, and so on:
    // filling those places in order gives the smallest total a set of a size can have.
    _lowerBounds.assign(count + 1, 0);
    // With 3 branches the places are 1, 3, 9 and so on, so sizes 1 to 5 get the bounds 1, 3, 5, 7
    // and 10.
    long capacity = 1;
    int depth = 1;
    long filled = 0;
    for (std::size_t size = 1; size <= count; ++size) {
        if (filled == capacity) {
            filled = 0;
            capacity *= _branches;
            ++depth;
        }
        ++filled;
        _lowerBounds[size] = _lowerBounds[size - 1] + depth;
    }
}

int OptimalSearch::lowerBound(std::size_t size) const
{
    return _lowerBounds[size];
}

std::string OptimalSearch::keyOf(Set const& set)
{
    // The raw bytes of the indices form the key, so equal sets must list their members in the same
    // order. The used digits are not part of it: they only spare solve equivalent guesses and do
    // not change a set's total.
    return std::string(reinterpret_cast<char const*>(set.data()), set.size() * sizeof(std::uint16_t));
}

// The exact total of `set` when it is below `beta`; otherwise some value >= beta.
int OptimalSearch::solve(Set const& set, unsigned usedDigits, int beta)
{
    std::size_t const size = set.size();
    if (size == 1) {
        return 1;
    }
    // Guess one of the two: it takes 1 guess if right, and the other then takes 2, together 3.
    if (size == 2) {
        return 3;
    }
    std::string const key = keyOf(set);
    if (auto const found = _exact.find(key); found != _exact.end()) {
        return found->second;
    }
    int floor = lowerBound(size);
    if (auto const found = _atLeast.find(key); found != _atLeast.end()) {
        floor = std::max(floor, found->second);
    }
    // No strategy gets below the floor, so a total under beta is impossible and the floor is a
    // valid answer.
    if (floor >= beta) {
        return floor;
    }
    ++_nodes;

    struct Option {
        int bound;
        std::uint16_t guess;
    };
    std::vector<Option> options;
    for (std::uint16_t const g : _space.canonicalGuesses(usedDigits, false)) {
        std::array<int, RESPONSE_CODES> counts {};
        for (std::uint16_t const s : set) {
            ++counts[response(g, s)];
        }
        // The guess itself costs one for each secret in the set, and every class except the
        // all-hit adds at least its own lower bound. Five secrets split into a hit and two pairs
        // give 5 + 3 + 3 = 11.
        int bound = static_cast<int>(size);
        // A guess that leaves the set whole would make solve call itself on the same set without
        // end.
        bool splits = true;
        for (int code = 0; code < RESPONSE_CODES; ++code) {
            if (code != _allHit && counts[static_cast<std::size_t>(code)] > 0) {
                if (counts[static_cast<std::size_t>(code)] == static_cast<int>(size)) {
                    splits = false; // learns nothing
                }
                bound += lowerBound(static_cast<std::size_t>(counts[static_cast<std::size_t>(code)]));
            }
        }
        if (splits) {
            options.push_back({bound, g});
        }
    }
    std::sort(options.begin(), options.end(), [](Option const& a, Option const& b) { return a.bound < b.bound; });

    int best = beta;
    bool improved = false;
    std::uint16_t bestGuess = 0;
    for (Option const& option : options) {
        // The options are sorted by bound, so all later ones fail as well.
        if (option.bound >= best) {
            break;
        }
        std::array<Set, RESPONSE_CODES> classes;
        for (std::uint16_t const s : set) {
            classes[response(option.guess, s)].push_back(s);
        }
        unsigned const used = usedDigits | _space.digitMask(option.guess);
        int estimate = option.bound;
        // Large classes first: they decide most often that this guess cannot win.
        std::array<int, RESPONSE_CODES> order {};
        for (int i = 0; i < RESPONSE_CODES; ++i) {
            order[static_cast<std::size_t>(i)] = i;
        }
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            return classes[static_cast<std::size_t>(a)].size() > classes[static_cast<std::size_t>(b)].size();
        });
        for (int const code : order) {
            Set const& part = classes[static_cast<std::size_t>(code)];
            if (code == _allHit || part.size() < 3) {
                continue; // sizes 1 and 2 are exact in the bound already
            }
            int const partFloor = lowerBound(part.size());
            // The part may use what the bounds of the others leave below best. With best 100,
            // estimate 90 and partFloor 20 its beta is 30: a value of 30 lifts the estimate to 100
            // and rules the guess out.
            int const value = solve(part, used, best - (estimate - partFloor));
            estimate += value - partFloor;
            if (estimate >= best) {
                break;
            }
        }
        if (estimate < best) {
            best = estimate;
            bestGuess = option.guess;
            improved = true;
            // Nothing can beat the floor, so the remaining options need no look.
            if (best == floor) {
                break;
            }
        }
    }
    // An accepted estimate is exact: a part that reached its own beta would have pushed the
    // estimate up to best.
    if (improved) {
        _exact.emplace(key, best);
        _bestGuess.emplace(key, bestGuess);
        return best;
    }
    // No guess came in below beta. That proves only a lower bound, kept apart from the exact
    // totals so that a call with a higher beta searches again.
    _atLeast[key] = std::max(floor, beta);
    return std::max(floor, beta);
}

long OptimalSearch::totalGuesses()
{
    Set all(_space.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<std::uint16_t>(i);
    }
    return solve(all, 0, std::numeric_limits<int>::max());
}

// Returns the most guesses that a secret in `set` needs under the stored strategy. A pair is not
// stored, so its first member is guessed and the other one makes the depth 2.
int OptimalSearch::depthOf(Set const& set, unsigned usedDigits)
{
    if (set.size() == 1) {
        return 1;
    }
    std::uint16_t guess = set[0];
    if (set.size() > 2) {
        // The unlimited beta makes solve finish with an exact result, which is stored together
        // with its best guess; without this call the lookup below could throw.
        solve(set, usedDigits, std::numeric_limits<int>::max());
        guess = _bestGuess.at(keyOf(set));
    }
    std::array<Set, RESPONSE_CODES> classes;
    for (std::uint16_t const s : set) {
        classes[response(guess, s)].push_back(s);
    }
    int deepest = 1;
    for (int code = 0; code < RESPONSE_CODES; ++code) {
        if (code != _allHit && !classes[static_cast<std::size_t>(code)].empty()) {
            deepest = std::max(
                deepest, 1 + depthOf(classes[static_cast<std::size_t>(code)], usedDigits | _space.digitMask(guess)));
        }
    }
    return deepest;
}

// Works without an earlier totalGuesses call, because depthOf solves whatever it needs.
int OptimalSearch::worstOfOptimum()
{
    Set all(_space.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<std::uint16_t>(i);
    }
    return depthOf(all, 0);
}

} // namespace vexlo
