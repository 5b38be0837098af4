#include "net/PushIdGenerator.h"

#include <cmath>

namespace vexlo::net {

PushIdGenerator::PushIdGenerator(std::uint64_t seed)
    : _random(seed)
{
}

std::string PushIdGenerator::next(double nowMs)
{
    auto ms = static_cast<std::int64_t>(std::floor(nowMs));
    if (ms > _lastMs) {
        _lastMs = ms;
        for (auto& digit : _lastRandom)
            digit = static_cast<int>(_random() & 63);
    } else {
        // Same (or an earlier) millisecond: count the random part up by one.
        std::size_t i = _lastRandom.size();
        while (i > 0 && _lastRandom[i - 1] == 63)
            _lastRandom[--i] = 0;
        if (i == 0)
            ++_lastMs; // all 72 bits wrapped: borrow the next millisecond
        else
            ++_lastRandom[i - 1];
    }
    std::string id(LENGTH, '-');
    std::int64_t time = _lastMs;
    for (std::size_t i = 8; i-- > 0;) {
        id[i] = ALPHABET[time & 63];
        time >>= 6;
    }
    for (std::size_t i = 0; i < _lastRandom.size(); ++i)
        id[8 + i] = ALPHABET[_lastRandom[i]];
    return id;
}

} // namespace vexlo::net
