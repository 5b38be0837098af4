/*
 * Decides per client whether a request may pass. No timer runs: each bucket is topped up from the
 * time elapsed when it is next looked at, under one lock.
 */
#include "app/RateLimiter.h"

#include <algorithm>

namespace vexlo::server {

RateLimiter::RateLimiter(const ServerClock& clock, size_t capacity, int64_t periodMs)
    : _clock(clock)
    , _capacity(capacity)
    , _periodMs(std::max<int64_t>(1, periodMs))
{
}

void RateLimiter::refill(Bucket& bucket, int64_t nowMs) const
{
    // A clock that steps back adds nothing and takes nothing away.
    int64_t elapsed = std::max<int64_t>(0, nowMs - bucket.updatedMs);
    // With 60 tokens per 60000 ms, 500 ms add half a token; fractions are kept, so frequent
    // refused calls still add up to a whole one.
    bucket.tokens
        = std::min(double(_capacity), bucket.tokens + double(elapsed) * double(_capacity) / double(_periodMs));
    bucket.updatedMs = nowMs;
}

bool RateLimiter::allow(const std::string& client)
{
    if (_capacity == 0)
        return true;
    int64_t now = _clock.nowMs();
    std::lock_guard lock(_mutex);
    auto it = _buckets.find(client);
    if (it == _buckets.end()) {
        if (_buckets.size() >= MAX_CLIENTS) {
            for (auto bucket = _buckets.begin(); bucket != _buckets.end();) {
                refill(bucket->second, now);
                bucket = bucket->second.tokens >= double(_capacity) ? _buckets.erase(bucket) : std::next(bucket);
            }
            if (_buckets.size() >= MAX_CLIENTS)
                _buckets.clear();
        }
        it = _buckets.emplace(client, Bucket {double(_capacity), now}).first;
    }
    refill(it->second, now);
    if (it->second.tokens < 1)
        return false;
    it->second.tokens -= 1;
    return true;
}

} // namespace vexlo::server
