#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vexlo::server {

// Wall-clock time in milliseconds since the UNIX epoch, injected so that token lifetimes,
// keep-alives and expiry sweeps can be driven by a test. Implementations must be callable
// from any thread.
class ServerClock {
public:
    virtual ~ServerClock() = default;
    virtual int64_t nowMs() const = 0;
    int64_t nowSeconds() const { return nowMs() / 1000; }
};

class SystemClock final : public ServerClock {
public:
    int64_t nowMs() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

// A clock that moves only when told; safe to read from the server's threads while a test advances it.
class ManualClock final : public ServerClock {
public:
    explicit ManualClock(int64_t startMs)
        : _now(startMs)
    {
    }
    int64_t nowMs() const override { return _now.load(); }
    void advance(int64_t ms) { _now.fetch_add(ms); }

private:
    std::atomic<int64_t> _now;
};

} // namespace vexlo::server
