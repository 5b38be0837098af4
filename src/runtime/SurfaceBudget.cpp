#include "runtime/SurfaceBudget.h"

#include "runtime/RenderCache.h"

#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vexlo {

namespace {

struct State {
    std::mutex mutex;
    std::size_t limit = SurfaceBudget::DEFAULT_LIMIT;
    std::size_t used = 0;
    std::size_t count = 0;
    std::uint64_t frame = 1;
    CachedSurface* oldest = nullptr;
    CachedSurface* newest = nullptr;
};

State& state()
{
    static State* s = [] {
#ifdef __GLIBC__
        // Surfaces of a quarter megabyte and more get pages of their own, given back when freed.
        // Left to itself, the allocator raises this threshold each time such a block is freed, and
        // then keeps the freed surfaces of a screen in its heap for good: at 3 px/pt about 90 MB.
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
        return new State; // outlives every static object holding caches
    }();
    return *s;
}

void unlink(State& s, CachedSurface& c)
{
    if (c.olderInBudget)
        c.olderInBudget->newerInBudget = c.newerInBudget;
    else
        s.oldest = c.newerInBudget;
    if (c.newerInBudget)
        c.newerInBudget->olderInBudget = c.olderInBudget;
    else
        s.newest = c.olderInBudget;
    c.olderInBudget = c.newerInBudget = nullptr;
}

void linkNewest(State& s, CachedSurface& c)
{
    c.olderInBudget = s.newest;
    c.newerInBudget = nullptr;
    if (s.newest)
        s.newest->newerInBudget = &c;
    else
        s.oldest = &c;
    s.newest = &c;
    c.drawnFrame = s.frame;
}

} // namespace

void SurfaceBudget::setLimit(std::size_t bytes)
{
    std::lock_guard const lock(state().mutex);
    state().limit = bytes;
}

std::size_t SurfaceBudget::limit()
{
    std::lock_guard const lock(state().mutex);
    return state().limit;
}

std::size_t SurfaceBudget::usedBytes()
{
    std::lock_guard const lock(state().mutex);
    return state().used;
}

std::size_t SurfaceBudget::surfaceCount()
{
    std::lock_guard const lock(state().mutex);
    return state().count;
}

void SurfaceBudget::added(CachedSurface& surface, std::size_t bytes)
{
    State& s = state();
    std::lock_guard const lock(s.mutex);
    if (surface.budgetBytes) {
        s.used -= surface.budgetBytes;
        unlink(s, surface);
    } else {
        ++s.count;
    }
    surface.budgetBytes = bytes;
    s.used += bytes;
    linkNewest(s, surface);
}

void SurfaceBudget::removed(CachedSurface& surface)
{
    State& s = state();
    std::lock_guard const lock(s.mutex);
    if (!surface.budgetBytes)
        return;
    s.used -= surface.budgetBytes;
    --s.count;
    surface.budgetBytes = 0;
    unlink(s, surface);
}

void SurfaceBudget::drawn(CachedSurface& surface)
{
    State& s = state();
    std::lock_guard const lock(s.mutex);
    if (!surface.budgetBytes || s.newest == &surface) {
        surface.drawnFrame = s.frame;
        return;
    }
    unlink(s, surface);
    linkNewest(s, surface);
}

void SurfaceBudget::endFrame()
{
    State& s = state();
    std::unique_lock lock(s.mutex);
    while (s.used > s.limit && s.oldest && s.oldest->drawnFrame < s.frame) {
        CachedSurface* victim = s.oldest;
        lock.unlock();
        victim->reset(); // calls removed()
        lock.lock();
    }
    ++s.frame;
}

} // namespace vexlo
