#pragma once
// Counts heap allocations of the benchmark process, so that a benchmark can report how
// many its measured work made (the steady state should make none).

#include <cstdint>

namespace vexlo::bench {

std::uint64_t allocationCount();

} // namespace vexlo::bench
