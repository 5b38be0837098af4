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

typedef struct _cairo_surface cairo_surface_t;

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
    // For a loop that shows no frames (a headless game), once per tick: ends a frame unless one
    // was ended since this caller's last call (a renderer drew one). Caches made between frames
    // (pictures converted to bitmaps) then shrink back to the budget as under a window, and the
    // surfaces of a renderer drawing every tick still count as in use.
    static void endFrameUnlessEnded(std::uint64_t& lastSeen);

    // A new transparent ARGB32 surface for a cache. Its pixel memory comes back, when the surface
    // goes, to a small pool of blocks that the next surfaces reuse: an object scaled on every frame
    // (a card stamped, a panel zooming) remakes its surfaces each frame, and fresh pages from the
    // system for each would cost more than drawing them. Blocks not reused within a few frames
    // go back to the system.
    // `clear` false: the pixels are left as they come (for a surface whose every pixel is painted
    // next), and cairo does not take it for clear.
    static cairo_surface_t* makeSurface(int width, int height, bool clear = true);
    // Bytes of pooled blocks waiting for reuse.
    static std::size_t pooledBytes();
};

} // namespace vexlo
