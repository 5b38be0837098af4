/*
 * Puts counting wrappers in front of the C allocator: each call bumps one shared counter, then
 * goes on to glibc's own entry point. The total is never reset, so callers subtract two readings.
 */
#include "MallocCounter.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VEXLO_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXLO_COUNT_MALLOC 0
#endif
#endif
#ifndef VEXLO_COUNT_MALLOC
#define VEXLO_COUNT_MALLOC 1
#endif

namespace {
// The benchmark runs on one thread; a plain counter keeps the wrappers cheap and
// allocation-free themselves.
std::uint64_t calls = 0;
} // namespace

std::uint64_t vexlo::bench::mallocCount()
{
    return calls;
}
bool vexlo::bench::mallocCountAvailable()
{
    return VEXLO_COUNT_MALLOC != 0;
}

#if VEXLO_COUNT_MALLOC
extern "C" {
// Forwarding to malloc itself would re-enter the wrapper forever. Blocks still come from glibc's
// heap, so its unwrapped free can release them.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);

void* malloc(std::size_t size)
{
    ++calls;
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    ++calls;
    return __libc_calloc(count, size);
}

void* realloc(void* memory, std::size_t size)
{
    ++calls;
    return __libc_realloc(memory, size);
}
}
#endif
