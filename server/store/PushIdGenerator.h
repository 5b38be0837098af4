#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace vexlo::server {

// Time-ordered 20-character push ids: 8 characters of milliseconds since the epoch in base 64
// (most significant first), then 12 random characters, all from an alphabet in ASCII order, so
// byte order is creation order. Within one millisecond (or if the clock steps back) the previous
// random part is incremented, keeping ids strictly increasing for this generator.
class PushIdGenerator {
public:
    static constexpr const char* ALPHABET = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

    // seed 0 draws one from the system.
    explicit PushIdGenerator(uint64_t seed = 0);

    std::string next(int64_t nowMs);

private:
    std::mt19937_64 _random;
    int64_t _lastMs = -1;
    std::array<uint8_t, 12> _lastRandom {};
};

} // namespace vexlo::server
