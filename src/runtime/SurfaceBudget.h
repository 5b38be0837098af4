#pragma once
// Keeps the renderer's cache surfaces (see RenderCache) within a memory budget: every surface is
// counted while it lives, and after each frame the least recently drawn ones are freed until the
// total fits. A freed surface is simply made again when its object is next drawn, so the budget
// trades memory for the cost of redrawing screens that were not shown for a while; surfaces in use on
// the current frame (drawn, or of an object on show) are never freed.
//
// Not for: bitmaps' own pixels (BitmapData), which are the game's, not the renderer's.
//
// Traps: one budget for the process, shared by every renderer; the list is intrusive (links in
// CachedSurface), so drawing moves entries without allocating.

#include <cstddef>
#include <cstdint>

namespace vexlo {

struct CachedSurface;

class SurfaceBudget {
public:
    // Bytes the cache surfaces may hold (the default suits a phone's share for a game).
    static constexpr std::size_t DEFAULT_LIMIT = 48u << 20;
    static void setLimit(std::size_t bytes);
    static std::size_t limit();
    static std::size_t usedBytes();
    static std::size_t surfaceCount();

    // The surface was made (or remade at `bytes`), or is gone.
    static void added(CachedSurface& surface, std::size_t bytes);
    static void removed(CachedSurface& surface);
    // The surface is in use on the current frame (drawn, or its object on show): it becomes the
    // most recent.
    static void drawn(CachedSurface& surface);
    // A frame is done: frees the least recently drawn surfaces of earlier frames while over the limit.
    static void endFrame();
};

} // namespace vexlo
