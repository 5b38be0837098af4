#include "store/PushIdGenerator.h"

namespace vexlo::server {

PushIdGenerator::PushIdGenerator(uint64_t seed)
    : _random(seed != 0 ? seed : (static_cast<uint64_t>(std::random_device {}()) << 32) ^ std::random_device {}())
{
}

std::string PushIdGenerator::next(int64_t nowMs)
{
    int64_t ms = nowMs < 0 ? 0 : nowMs;
    if (ms <= _lastMs) {
        ms = _lastMs;
        // Increment the random part as a base-64 number; on overflow (never in practice) move
        // the time part on by one so the order still holds.
        int i = 11;
        for (; i >= 0 && _lastRandom[static_cast<std::size_t>(i)] == 63; --i)
            _lastRandom[static_cast<std::size_t>(i)] = 0;
        if (i >= 0)
            ++_lastRandom[static_cast<std::size_t>(i)];
        else
            ++ms;
    } else {
        for (uint8_t& digit : _lastRandom)
            digit = static_cast<uint8_t>(_random() & 63);
    }
    _lastMs = ms;
    std::string id(20, '-');
    int64_t t = ms;
    for (int i = 7; i >= 0; --i) {
        id[static_cast<std::size_t>(i)] = ALPHABET[t & 63];
        t >>= 6;
    }
    for (std::size_t i = 0; i < 12; ++i)
        id[8 + i] = ALPHABET[_lastRandom[i]];
    return id;
}

} // namespace vexlo::server
