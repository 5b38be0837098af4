#include "runtime/SurfaceBudget.h"

#include "runtime/RenderCache.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include <cairo.h>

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
    // Pixel blocks of surfaces gone, for the next surfaces to reuse.
    struct Block {
        unsigned char* pixels;
        std::size_t bytes;
        std::uint64_t freedFrame;
    };
    std::vector<Block> pool;
    std::size_t pooled = 0;
};

// The pool holds at most this much, and a block at most this many frames.
constexpr std::size_t POOL_LIMIT = 8u << 20;
constexpr std::uint64_t POOL_FRAMES = 30;

struct PooledPixels {
    unsigned char* pixels;
    std::size_t bytes;
};
cairo_user_data_key_t const POOLED_KEY {};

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

void freeOldestBlocks(State& s, std::size_t limit, std::uint64_t olderThan)
{
    // Oldest first: the pool is in the order the blocks came back.
    std::size_t drop = 0;
    while (drop < s.pool.size() && (s.pooled > limit || s.pool[drop].freedFrame + POOL_FRAMES < olderThan)) {
        std::free(s.pool[drop].pixels);
        s.pooled -= s.pool[drop].bytes;
        ++drop;
    }
    s.pool.erase(s.pool.begin(), s.pool.begin() + static_cast<std::ptrdiff_t>(drop));
}

void giveBack(void* data)
{
    auto* pixels = static_cast<PooledPixels*>(data);
    State& s = state();
    {
        std::lock_guard const lock(s.mutex);
        s.pool.push_back({pixels->pixels, pixels->bytes, s.frame});
        s.pooled += pixels->bytes;
        freeOldestBlocks(s, POOL_LIMIT, 0);
    }
    delete pixels;
}

} // namespace

cairo_surface_t* SurfaceBudget::makeSurface(int width, int height, bool clear)
{
    int const stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (width <= 0 || height <= 0 || stride <= 0)
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height); // an error surface
    std::size_t const bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    unsigned char* pixels = nullptr;
    std::size_t capacity = bytes;
    {
        State& s = state();
        std::lock_guard const lock(s.mutex);
        // The smallest block that fits and wastes less than a third of itself.
        std::size_t best = s.pool.size();
        for (std::size_t i = 0; i < s.pool.size(); ++i)
            if (s.pool[i].bytes >= bytes && s.pool[i].bytes * 2 <= bytes * 3
                && (best == s.pool.size() || s.pool[i].bytes < s.pool[best].bytes))
                best = i;
        if (best < s.pool.size()) {
            pixels = s.pool[best].pixels;
            capacity = s.pool[best].bytes;
            s.pooled -= capacity;
            s.pool.erase(s.pool.begin() + static_cast<std::ptrdiff_t>(best));
        }
    }
    if (!pixels && !(pixels = static_cast<unsigned char*>(std::malloc(bytes))))
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
    auto* owned = new PooledPixels {pixels, capacity};
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS
        || cairo_surface_set_user_data(surface, &POOLED_KEY, owned, giveBack) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        std::free(pixels);
        delete owned;
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    }
    if (!clear)
        return surface;
    // Cleared through cairo, which then knows it clear (as a new surface of its own) and draws
    // the first things into it the same way, to the last bit.
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_destroy(cr);
    return surface;
}

void SurfaceBudget::endFrameUnlessEnded(std::uint64_t& lastSeen)
{
    State& s = state();
    {
        std::lock_guard const lock(s.mutex);
        if (s.frame != lastSeen) {
            lastSeen = s.frame;
            return;
        }
    }
    endFrame();
    std::lock_guard const lock(s.mutex);
    lastSeen = s.frame;
}

std::size_t SurfaceBudget::pooledBytes()
{
    std::lock_guard const lock(state().mutex);
    return state().pooled;
}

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
    freeOldestBlocks(s, POOL_LIMIT, s.frame);
    ++s.frame;
}

} // namespace vexlo
