#pragma once
// Counts calls of the C allocator (malloc, calloc, realloc, and operator new, which ends in
// malloc) made by this process, so that a benchmark can show that its steady state (a static
// frame, a tween step, a loop turn) allocates nothing: cairo, pango and fontconfig allocate
// through malloc directly.
//
// Trap: the counting wrappers replace glibc's symbols; under AddressSanitizer (which owns
// malloc) they are left out and the count reads 0, so report it as unavailable there.

#include <cstdint>

namespace vexlo::bench {

std::uint64_t mallocCount();
bool mallocCountAvailable();

} // namespace vexlo::bench
