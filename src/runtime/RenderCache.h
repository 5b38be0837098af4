#pragma once
// The renderer's per-object memory: surfaces that are expensive to rebuild (laid-out text, the
// blurred masks of filters, colour-transformed or cached groups). Owned by the object, so it
// goes away with it; each entry records the revision, device scale and linear transform it was
// made for and is rebuilt when any of them changes. Surfaces count against the process's
// SurfaceBudget, which may free the least recently drawn ones (they are made again when needed).

#include "runtime/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef union pixman_image pixman_image_t;

namespace vexlo {

// A block of a surface holding pixels, all of them opaque or not (the rest is transparent).
struct PixelSpan {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool opaque = false;
};

struct CachedSurface {
    cairo_surface_t* surface = nullptr;
    std::uint64_t revision = 0;
    double scale = 0;
    Matrix linear; // translation zeroed
    Rect deviceRect; // where the surface sits relative to the object's device origin
    // Made on first composite, for painting onto frames without cairo (see PixmanCompositor).
    pixman_image_t* image = nullptr;
    pixman_image_t* alphaMask = nullptr;
    double maskAlpha = -1;
    void const* source = nullptr; // the pixels the images were made over, when not `surface`
    // Made with the image: the blocks of the pixels that hold anything, so that compositing skips
    // transparent blocks and copies opaque ones.
    std::vector<PixelSpan> spans;
    // Made for a scale the object is passing through (it was last made for another one): not
    // worth scanning, as it will be made again on the next frame.
    bool passing = false;
    // A mask drawn into the pixels: its revision and its place relative to the object.
    std::uint64_t maskRevision = 0;
    Matrix maskMatrix;
    // The pixels changed: the pixman images must be made again.
    void dropImages();
    // Accepts a surface and takes over its reference.
    void reset(cairo_surface_t* newSurface = nullptr);
    bool matches(std::uint64_t rev, Matrix const& lin) const
    {
        return surface && revision == rev && linear.sameLinear(lin);
    }
    // In the surface budget (see SurfaceBudget): the bytes counted, the frame last drawn on and
    // the neighbours in the least-recently-drawn list.
    std::size_t budgetBytes = 0;
    std::uint64_t drawnFrame = 0;
    CachedSurface* olderInBudget = nullptr;
    CachedSurface* newerInBudget = nullptr;
    CachedSurface() = default;
    CachedSurface(CachedSurface const&) = delete;
    CachedSurface& operator=(CachedSurface const&) = delete;
    ~CachedSurface() { reset(); }
};

class RenderCache {
public:
    CachedSurface content; // the object drawn (text, cached subtree, colour-transformed group)
    CachedSurface filters; // filter output (glows and shadows) beneath the content
    // How far a container's or button's drawing reaches in its own space (filters and visible
    // descendants included), for skipping subtrees outside the frame; valid for `reachRevision`.
    Rect reach;
    std::uint64_t reachRevision = 0;
    // For a bitmap: whether its pixels are all one opaque colour (then drawn as a filled
    // rectangle when transformed), for the pixels `uniformSource` had at `uniformRevision`.
    void const* uniformSource = nullptr;
    std::uint64_t uniformRevision = 0;
    std::optional<std::uint32_t> uniformColor;
    // Where the object stood in the list of the last frame listed (see Renderer::render): drawing
    // skips the pieces of the list that lie under an opaque rectangle or in a layer already drawn.
    std::uint64_t listedSerial = 0;
    std::size_t listedPiece = 0;
};

} // namespace vexlo
