#pragma once
// Client-made push ids: 20 characters, 8 of time (ms since the epoch, base 64, most significant
// first) then 12 random ones, in an alphabet whose ASCII order is its digit order, so ids made
// later compare greater byte-wise.
//
// Not for: ids from several clients, which only sort by their clocks.
// Trap: ids stay strictly increasing within one generator even when the clock stands still or
// goes back: the last time is kept and the random part counts up.

#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace vexlo::net {

class PushIdGenerator {
public:
    static constexpr char const* ALPHABET = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    static constexpr std::size_t LENGTH = 20;

    explicit PushIdGenerator(std::uint64_t seed);

    std::string next(double nowMs);

private:
    std::mt19937_64 _random;
    std::int64_t _lastMs = -1;
    std::array<int, 12> _lastRandom {};
};

} // namespace vexlo::net
