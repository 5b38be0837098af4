#pragma once

#include "auth/ServerClock.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vexlo::server {

// Token buckets per client (keyed by its address): up to `capacity` requests at once, refilled
// at `capacity` per `periodMs`, judged on the injected clock. A capacity of 0 allows everything.
// Thread-safe. Memory is bounded: past MAX_CLIENTS buckets, the full ones (clients that have
// been quiet for a whole period) are forgotten, and if that is not enough, all of them.
class RateLimiter {
public:
    RateLimiter(const ServerClock& clock, size_t capacity, int64_t periodMs);

    // Takes one token from `client`'s bucket; false when it is empty.
    bool allow(const std::string& client);
    size_t capacity() const { return _capacity; }

    static constexpr size_t MAX_CLIENTS = 65536;

private:
    struct Bucket {
        double tokens = 0;
        int64_t updatedMs = 0;
    };
    void refill(Bucket& bucket, int64_t nowMs) const;

    const ServerClock& _clock;
    size_t _capacity;
    int64_t _periodMs;
    std::mutex _mutex;
    std::unordered_map<std::string, Bucket> _buckets;
};

} // namespace vexlo::server
