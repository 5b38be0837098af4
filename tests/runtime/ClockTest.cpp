/*
 * Brackets the real clock's reading with std::chrono::system_clock: not earlier than a reading
 * taken just before it, cut to whole milliseconds, and less than a second later.
 */
#include "runtime/Clock.h"

#include <chrono>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(ClockTest, RealClockReadsWallMillisecondsSinceTheEpoch)
{
    RealClock clock;
    auto const before
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    double const now = clock.nowMs();
    EXPECT_GE(now, static_cast<double>(before));
    EXPECT_LT(now, static_cast<double>(before) + 1000);
}

} // namespace
} // namespace vexlo
