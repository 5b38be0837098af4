/*
 * Converts the system clock's ticks to double milliseconds, so fractions of a millisecond survive.
 */
#include "runtime/Clock.h"

#include <chrono>

namespace vexlo {

double RealClock::nowMs() const
{
    auto const since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double, std::milli>(since).count();
}

} // namespace vexlo
