#pragma once
// The seedable source of randomness of one game. Everything random of an App (secrets, the
// computer's guesses, who moves first, shuffles, confetti) draws from the App's own source, so
// a seed given on the command line replays a whole run, and two Apps in one process never
// draw from each other's sequence. There is no process-wide source: every draw names its own.
//
// Header-only so that display-free models can use it without linking the runtime.

#include <cstdint>
#include <random>
#include <vector>

namespace vexlo {

class RandomSource {
public:
    explicit RandomSource(std::uint64_t seed = std::random_device {}())
        : _engine(seed)
    {
    }

    void setSeed(std::uint64_t seed) { _engine.seed(seed); }

    // A uniform real in [0, 1).
    double real()
    {
        // 53 random bits give every representable double of [0, 1) on the grid 2^-53.
        return static_cast<double>(_engine() >> 11) * (1.0 / 9007199254740992.0);
    }

private:
    std::mt19937_64 _engine;
};

// A whole number from min to max, both included: the uniform real times the range width,
// truncated toward zero, plus min.
inline double getRandomNum(double min, double max, RandomSource& source)
{
    double const scaled = source.real() * (max - min + 1);
    return static_cast<double>(static_cast<std::int64_t>(scaled)) + min;
}

inline int getRandomInt(int min, int max, RandomSource& source)
{
    return static_cast<int>(getRandomNum(min, max, source));
}

// A new list of the same elements in uniformly random order, made by removing random
// elements from the given list, which ends empty.
template <class T> std::vector<T> shuffleArray(std::vector<T>& list, RandomSource& source)
{
    std::vector<T> result;
    result.reserve(list.size());
    while (!list.empty()) {
        auto const index = static_cast<std::size_t>(source.real() * static_cast<double>(list.size()));
        result.push_back(std::move(list[index]));
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    }
    return result;
}

} // namespace vexlo
