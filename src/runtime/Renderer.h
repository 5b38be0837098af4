#pragma once
// Draws a display tree with cairo and pango into an ARGB32 (premultiplied) surface at a device
// scale of 1, 2 or 3 pixels per point, and renders subtrees into new bitmaps.
//
// What it caches, per object (in the object's RenderCache, keyed by the object's revision and
// the linear part of its on-screen transform, which holds the device scale): laid-out text,
// curved shapes and gradients as surfaces, the results of glow and shadow filters,
// colour-transformed groups, group-opacity containers and cacheAsBitmap subtrees. A static frame
// therefore only composites cached surfaces (through pixman, see PixmanCompositor) and fills
// plain rectangles, and allocates nothing once drawn; moving an object keeps its caches, scaling
// or rotating it remakes them. A mask that is one plain rectangle clips the composites; any
// other mask is drawn into the masked object's cached pixels (remade when the mask changes or
// moves against the object).
//
// Not for: showing pixels (the window uploads frame()), deciding visibility rules beyond
// drawing (hit testing is the Stage's).
//
// Every drawing pass keeps its state (clips, culling, the frame it draws on) to itself, so any
// number of renderers draw side by side.
//
// Frames are drawn where they changed: before drawing, every object the frame would draw is listed
// with a fingerprint of its looks and its device rectangle (see DamageTracker), and only the
// rectangles where the list differs from the last frame's are cleared and drawn again, clipped;
// a static frame draws nothing. damage() tells the window which pixels to upload.
//
// Traps: objects used as masks are drawn only as clips. Alpha 0 and invisible objects are
// skipped entirely. A container with alpha < 1 and more than one child is drawn as a group.

#include "runtime/BitmapData.h"
#include "runtime/DamageTracker.h"
#include "runtime/Geometry.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct _cairo cairo_t;
typedef union pixman_image pixman_image_t;

namespace vexlo {

class DisplayObject;
class Stage;
struct CachedSurface;

struct RenderOptions {
    bool ownFilters = true; // draw the object's own filters (its descendants' always)
    bool ownColorTransform = true;
    bool ownOpacity = false; // bake the object's own opacity into the pixels
};

class Renderer {
public:
    // Throws std::invalid_argument unless 1 <= scale <= 3.
    // `viewport` is the part of the root's space that the frame shows (the stage, or the stage
    // with its margins for a letterboxed window).
    explicit Renderer(int deviceScale = 2, Rect viewport = {0, 0, 640, 1136});
    ~Renderer();
    Renderer(Renderer const&) = delete;
    Renderer& operator=(Renderer const&) = delete;

    int deviceScale() const { return _scale; }
    int pixelWidth() const;
    int pixelHeight() const;
    Rect const& viewport() const { return _viewport; }

    // Brings the frame up to date with the root and its subtree: redraws (from the background
    // colour up) where something changed since the last render, or everything when the root, the
    // background or the frame's pixels changed.
    void render(DisplayObject const& root);
    // The pixels the last render drew again: none for a static frame, the whole frame after a
    // full redraw.
    std::vector<PixelRect> const& damage() const { return _damageRects; }
    bool lastRenderWasFull() const { return _lastFull; }
    // The next render draws the whole frame (after its pixels were drawn into by someone else).
    void redrawAll() { _tracker.reset(); }
    // Off: every render draws the whole frame (the reference the damaged frames are tested against).
    void setDamageTracking(bool on) { _damageTracking = on; }
    // The last frame; valid until the next render.
    BitmapData const& frame() const { return *_frame; }
    std::shared_ptr<BitmapData> const& frameData() const { return _frame; }
    std::uint32_t backgroundColor() const { return _background; }
    void setBackgroundColor(std::uint32_t argb) { _background = argb; }
    // Throws std::runtime_error naming the path when it cannot be written.
    void writePng(std::string const& path) const;

    // Draws the object's content (ignoring its own position, scale, rotation, visibility and,
    // unless asked, opacity) through `transform` into a new transparent bitmap of the given pixel size.
    // The primitive of pre-rendering: the caller picks the transform and the size from the
    // object's bounds() and drawBounds(). The pixels are shared with an earlier picture of the
    // same bytes (BitmapData::sharePixels).
    static std::shared_ptr<BitmapData> renderToBitmap(DisplayObject const& object, Matrix const& transform,
        int pixelWidth, int pixelHeight, RenderOptions const& options = {});

    // What renderToBitmap draws, onto any cairo context: `transform` is applied after the
    // context's own. Culled to the first pixelWidth x pixelHeight pixels when they are given.
    static void drawContentOnto(cairo_t* cr, DisplayObject const& object, Matrix const& transform,
        RenderOptions const& options = {}, int pixelWidth = 0, int pixelHeight = 0);

    // Draws the object with everything it has (own transform included) onto any cairo context
    // whose current transform maps the object's parent space to device pixels.
    static void drawObject(cairo_t* cr, DisplayObject const& object);

    // Frees the cached pixels of the subtree (a screen hidden for long); they are made again
    // when it is next drawn.
    static void releaseCaches(DisplayObject const& root);

    // Number of glow/shadow blurs this renderer's frames have computed (for tests of the cache).
    std::uint64_t blurCount() const { return _blurs; }

private:
    int _scale;
    Rect _viewport;
    std::uint32_t _background = 0xFF000000;
    std::shared_ptr<BitmapData> _frame;
    cairo_t* _cr = nullptr;
    pixman_image_t* _frameImage = nullptr;
    std::uint64_t _blurs = 0;
    bool _damageTracking = true;
    DamageTracker _tracker;
    DisplayObject const* _lastRoot = nullptr;
    std::uint32_t _lastBackground = 0;
    bool _lastFull = true;
    std::vector<PixelRect> _damageRects;
    // The frame's opaque rectangles, each with the object that draws it and its place in the
    // frame's list, in drawing order.
    struct Occluder {
        DisplayObject const* object;
        PixelRect rect;
        std::size_t piece;
    };
    std::vector<Occluder> _occluders;
    // While the same first objects of the list stay unchanged under a busy rest (confetti over a
    // screen, boards sliding over a backdrop): the whole frame as those first `_underPieces`
    // objects draw it, so that a damaged rectangle is copied from it and only the rest is drawn.
    // It counts against the surface budget like the caches. It is drawn where the frames need it,
    // tile by tile (`_underDrawn`), so that a change over part of the frame neither draws nor
    // touches the pages of the rest.
    void startUnderLayer(std::size_t pieces);
    void drawUnderLayer(DisplayObject const& root, PixelRect const& area, std::uint64_t listing);
    void dropUnderLayer();
    std::vector<std::uint8_t> _underDrawn; // per tile of the layer, row by row: drawn yet
    std::unique_ptr<CachedSurface> _under;
    std::size_t _underPieces = 0;
    int _busyFrames = 0; // frames in a row that a layer would have served
    int _idleFrames = 0; // frames in a row the layer went unused
};

} // namespace vexlo
