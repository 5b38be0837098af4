#pragma once
// Driving a real-clock event loop from a test: turn it until a condition holds (with a limit
// of real time, so that a fault fails the test instead of hanging it), or for a while.

#include "runtime/EventLoop.h"

#include <chrono>
#include <functional>

namespace vexlo::test {

// Turns the loop until done() holds; false when realLimitMs of real time passed first.
inline bool runUntil(EventLoop& loop, std::function<bool()> const& done, double realLimitMs = 10000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(realLimitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        loop.runOnce(5);
    }
    return true;
}

// Turns the loop for a while regardless (to show that nothing more arrives).
inline void runFor(EventLoop& loop, double realMs)
{
    runUntil(
        loop, [] { return false; }, realMs);
}

} // namespace vexlo::test
