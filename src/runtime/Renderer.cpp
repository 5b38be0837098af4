#include "runtime/Renderer.h"

#include "runtime/Bitmap.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/FontContext.h"
#include "runtime/PixmanCompositor.h"
#include "runtime/RenderCache.h"
#include "runtime/Shape.h"
#include "runtime/ShapePath.h"
#include "runtime/SurfaceBudget.h"
#include "runtime/TextField.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include <cairo.h>
#include <pango/pangocairo.h>

namespace vexlo {

namespace {

// Rectangular masks on the way down, as one device-pixel rectangle that pixman composites
// honour (other masks raise clipDepth and leave the drawing to cairo's clip).
struct PixelClip {
    int left = -(1 << 30);
    int top = -(1 << 30);
    int right = 1 << 30;
    int bottom = 1 << 30;
};
// The device-pixel rectangle of the surface being drawn (the frame, a cache surface, a new
// bitmap): subtrees that reach nowhere into it are skipped. Off when drawing onto a foreign
// cairo context, whose extent is unknown.
// `inside`: the subtree being drawn lies wholly within it, so its objects need no test.
struct Culling {
    bool active = false;
    bool inside = false;
    Rect area;
};
// One drawing pass: a frame, a new bitmap or a drawing onto a foreign context, with the cache
// surfaces drawn on its way. Each pass has its own, so renderers (and the Apps that own them)
// share no drawing state.
struct DrawPass {
    // Where the blurs of the pass are counted; null when nobody asks.
    std::uint64_t* blurs = nullptr;
    // Above 0 while content is drawn into a cache surface rather than onto a frame.
    int cacheDepth = 0;
    // The frame being drawn, as a pixman image, and how many masks clip the drawing now.
    pixman_image_t* frameTarget = nullptr;
    cairo_surface_t* frameSurface = nullptr;
    int clipDepth = 0;
    PixelClip pixelClip;
    Culling culling;
    // On a frame: the listing it follows, and the pieces of that list to draw (those before
    // `drawFrom` lie under an opaque rectangle or in a layer already drawn; those from
    // `drawUntil` on are above the layer being drawn).
    std::uint64_t listing = 0;
    std::size_t drawFrom = 0;
    std::size_t drawUntil = std::numeric_limits<std::size_t>::max();
    // Pixels a point of the frame, for pictures drawn again from their artwork; 0 when unknown
    // (a new bitmap, a foreign context), where pictures show their own pixels.
    double deviceScale = 0;
};

// The pixels a bitmap shows: drawn again from their artwork at the frame's scale when they were
// made at another, with `cr` then scaled to their pixel space.
BitmapData const& shownPixels(DrawPass const& pass, cairo_t* cr, BitmapData const& data)
{
    if (pass.deviceScale <= 0 || !data.hasArtwork())
        return data;
    BitmapData const& redrawn = data.atResolution(pass.deviceScale);
    if (&redrawn != &data) {
        double const f = data.resolution() / redrawn.resolution();
        cairo_scale(cr, f, f);
    }
    return redrawn;
}
constexpr int MAX_CACHE_SIDE = 8192;
// A layer of the unchanged first objects is made once a frame draws again at least 1 / this share
// of the frame for the second time in a row, and given up after this many frames unused.
constexpr std::int64_t UNDER_LAYER_SHARE = 8;
constexpr int UNDER_LAYER_IDLE_FRAMES = 30;
constexpr std::size_t UNDER_LAYER_PIECES = 4;
// The layer is drawn in tiles of this many pixels a side, as the damaged rectangles reach them.
constexpr int UNDER_TILE = 64;
// About 100 MB of pixels: beyond it an object is drawn without a cache (and without its filters).
constexpr double MAX_CACHE_PIXELS = 24e6;

double red(std::uint32_t rgb)
{
    return ((rgb >> 16) & 0xFF) / 255.0;
}
double green(std::uint32_t rgb)
{
    return ((rgb >> 8) & 0xFF) / 255.0;
}
double blue(std::uint32_t rgb)
{
    return (rgb & 0xFF) / 255.0;
}

// Replaces what `cr` draws on (within its clip) by the colour, alpha included.
void paintSolid(cairo_t* cr, std::uint32_t argb)
{
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, red(argb), green(argb), blue(argb), ((argb >> 24) & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

Matrix currentMatrix(cairo_t* cr)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void transformBy(cairo_t* cr, Matrix const& m)
{
    cairo_matrix_t const cm {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    cairo_transform(cr, &cm);
}

void setMatrix(cairo_t* cr, Matrix const& m)
{
    cairo_matrix_t const cm {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    cairo_set_matrix(cr, &cm);
}

void drawTree(DrawPass& pass, cairo_t* cr, DisplayObject const& object, double parentAlpha);
void drawOwn(DrawPass& pass, cairo_t* cr, DisplayObject const& object, double alpha, RenderOptions const& options);

// ---- masks ----

void appendMaskPath(cairo_t* cr, DisplayObject const& mask, Matrix const& toObject)
{
    if (auto const* shape = dynamic_cast<Shape const*>(&mask)) {
        for (auto const& figure : shape->figures()) {
            cairo_save(cr);
            transformBy(cr, toObject);
            appendFigurePath(cr, figure);
            cairo_restore(cr); // the path stays, in device space
        }
    } else if (auto const* container = dynamic_cast<Container const*>(&mask)) {
        for (auto const& child : container->children())
            if (child->visible())
                appendMaskPath(cr, *child, toObject * child->localMatrix());
    } else if (auto const* button = dynamic_cast<Button const*>(&mask)) {
        if (auto const* picture = button->currentPicture())
            appendMaskPath(cr, *picture, toObject * picture->localMatrix());
    } else {
        // Text and bitmaps clip by their rectangle.
        Rect const r = mask.bounds();
        cairo_save(cr);
        transformBy(cr, toObject);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_restore(cr);
    }
}

void applyMask(cairo_t* cr, DisplayObject const& object)
{
    DisplayObject const* mask = object.mask();
    if (!mask)
        return;
    cairo_new_path(cr);
    appendMaskPath(cr, *mask, mask->matrixTo(&object));
    cairo_clip(cr);
}

// ---- leaves ----

void setFillSource(cairo_t* cr, Fill const& fill, double alpha)
{
    if (fill.gradient) {
        auto const& g = *fill.gradient;
        cairo_pattern_t* pattern = cairo_pattern_create_linear(g.from.x, g.from.y, g.to.x, g.to.y);
        for (auto const& stop : g.stops)
            cairo_pattern_add_color_stop_rgba(
                pattern, stop.offset, red(stop.color), green(stop.color), blue(stop.color), stop.alpha * alpha);
        cairo_set_source(cr, pattern);
        cairo_pattern_destroy(pattern);
    } else {
        cairo_set_source_rgba(cr, red(fill.color), green(fill.color), blue(fill.color), fill.alpha * alpha);
    }
}

void drawShape(cairo_t* cr, Shape const& shape, double alpha)
{
    for (auto const& figure : shape.figures()) {
        cairo_new_path(cr);
        appendFigurePath(cr, figure);
        if (figure.fill) {
            setFillSource(cr, *figure.fill, alpha);
            if (figure.stroke)
                cairo_fill_preserve(cr);
            else
                cairo_fill(cr);
        }
        if (figure.stroke) {
            auto const& s = *figure.stroke;
            cairo_set_line_width(cr, s.width);
            cairo_set_source_rgba(cr, red(s.color), green(s.color), blue(s.color), s.alpha * alpha);
            cairo_stroke(cr);
        }
    }
    cairo_new_path(cr);
}

// The colour of a bitmap whose pixels are all the same opaque colour, else nothing; worked out
// once for each state of its pixels.
std::optional<std::uint32_t> uniformColor(Bitmap const& bitmap, BitmapData const& data)
{
    RenderCache& cache = bitmap.ensureRenderCache();
    if (cache.uniformSource == &data && cache.uniformRevision == data.revision())
        return cache.uniformColor;
    cache.uniformSource = &data;
    cache.uniformRevision = data.revision();
    cache.uniformColor.reset();
    cairo_surface_t* surface = data.surface();
    cairo_surface_flush(surface);
    int const w = cairo_image_surface_get_width(surface);
    int const h = cairo_image_surface_get_height(surface);
    int const stride = cairo_image_surface_get_stride(surface);
    unsigned char const* pixels = cairo_image_surface_get_data(surface);
    if (w <= 0 || h <= 0 || !pixels)
        return std::nullopt;
    std::uint32_t const first = *reinterpret_cast<std::uint32_t const*>(pixels);
    if ((first >> 24) != 0xFF)
        return std::nullopt;
    for (int y = 0; y < h; ++y) {
        auto const* row = reinterpret_cast<std::uint32_t const*>(pixels + y * stride);
        for (int x = 0; x < w; ++x)
            if (row[x] != first)
                return std::nullopt;
    }
    cache.uniformColor = first;
    return first;
}

void drawBitmap(DrawPass const& pass, cairo_t* cr, Bitmap const& bitmap, double alpha)
{
    if (!bitmap.bitmapData() || bitmap.bitmapData()->disposed())
        return;
    cairo_save(cr);
    BitmapData const* data = &shownPixels(pass, cr, *bitmap.bitmapData());
    // A square of one colour turned and scaled (confetti): filling its outline costs a fraction of
    // sampling its pixels through the transform, and looks the same.
    if (auto const color = uniformColor(bitmap, *data)) {
        cairo_rectangle(cr, 0, 0, data->width(), data->height());
        cairo_set_source_rgba(cr, red(*color), green(*color), blue(*color), alpha);
        cairo_fill(cr);
        cairo_restore(cr);
        return;
    }
    cairo_set_source_surface(cr, data->surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), bitmap.smoothing() ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

void drawTextField(cairo_t* cr, TextField const& field, double alpha)
{
    Rect const box = field.bounds();
    if (field.background()) {
        std::uint32_t const c = field.backgroundColor();
        cairo_rectangle(cr, 0, 0, box.width, box.height);
        cairo_set_source_rgba(cr, red(c), green(c), blue(c), alpha);
        cairo_fill(cr);
    }
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, box.width, box.height);
    cairo_clip(cr);
    Point const origin = field.layoutOrigin();
    std::uint32_t const c = field.textFormat().color;
    cairo_set_source_rgba(cr, red(c), green(c), blue(c), alpha);
    cairo_move_to(cr, origin.x, origin.y);
    // show_layout, never a stroked path: colour emoji are bitmaps and must be painted.
    pango_cairo_show_layout(cr, field.layout());
    if (field.focused() && field.editable()) {
        Rect const caret = field.caretRect();
        cairo_rectangle(cr, caret.x, caret.y, caret.width, caret.height);
        cairo_fill(cr);
    }
    cairo_restore(cr);
    if (field.border()) {
        std::uint32_t const b = field.borderColor();
        cairo_rectangle(cr, 0.5, 0.5, std::max(0.0, box.width - 1), std::max(0.0, box.height - 1));
        cairo_set_line_width(cr, 1);
        cairo_set_source_rgba(cr, red(b), green(b), blue(b), alpha);
        cairo_stroke(cr);
    }
}

// The object's own drawing in its own space, without its filters or colour transform.
void drawContent(DrawPass& pass, cairo_t* cr, DisplayObject const& object, double alpha)
{
    switch (object.kind()) {
    case ObjectKind::Container:
        for (auto const& child : static_cast<Container const&>(object).children())
            drawTree(pass, cr, *child, alpha);
        break;
    case ObjectKind::Shape:
        drawShape(cr, static_cast<Shape const&>(object), alpha);
        break;
    case ObjectKind::Bitmap:
        drawBitmap(pass, cr, static_cast<Bitmap const&>(object), alpha);
        break;
    case ObjectKind::TextField:
        drawTextField(cr, static_cast<TextField const&>(object), alpha);
        break;
    case ObjectKind::Button:
        if (auto const* picture = static_cast<Button const&>(object).currentPicture())
            drawTree(pass, cr, *picture, alpha);
        break;
    }
}

Rect contentExtent(DisplayObject const& object)
{
    switch (object.kind()) {
    case ObjectKind::Container: {
        Rect result;
        for (auto const& child : static_cast<Container const&>(object).children())
            if (!child->isMask())
                result = result.united(child->localMatrix().apply(child->drawBounds()));
        return result;
    }
    case ObjectKind::Button: {
        auto const* picture = static_cast<Button const&>(object).currentPicture();
        return picture ? picture->localMatrix().apply(picture->drawBounds()) : Rect {};
    }
    default:
        return object.bounds();
    }
}

// What the object may draw, in its own space: its bounds grown by its filters and, for a
// container or button, by what its visible children may draw. Kept with the object against its
// revision, which every change below it bumps: a frame recomputes only the path down to what
// moved or changed, not the whole tree.
Rect reach(DisplayObject const& object)
{
    if (object.kind() != ObjectKind::Container && object.kind() != ObjectKind::Button)
        return object.drawBounds();
    RenderCache& cache = object.ensureRenderCache();
    if (cache.reachRevision == object.revision())
        return cache.reach;
    Rect result;
    auto const add = [&result](DisplayObject const& child) {
        if (child.visible() && !child.isMask())
            result = result.united(child.localMatrix().apply(reach(child)));
    };
    if (object.kind() == ObjectKind::Container) {
        for (auto const& child : static_cast<Container const&>(object).children())
            add(*child);
    } else if (auto const* picture = static_cast<Button const&>(object).currentPicture()) {
        add(*picture);
    }
    cache.reach = filterExtents(result, object.filters());
    cache.reachRevision = object.revision();
    return cache.reach;
}

enum class InView { No, Partly, Wholly };

// Whether an object drawn through `toDevice` (its own space to device pixels) can touch any
// pixel of the surface being drawn.
InView inView(DrawPass const& pass, DisplayObject const& object, Matrix const& toDevice)
{
    if (!pass.culling.active || pass.culling.inside)
        return InView::Wholly;
    Rect const r = reach(object);
    if (r.isEmpty())
        return InView::No;
    Rect const device = toDevice.apply(r);
    Rect area = pass.culling.area;
    if (pass.cacheDepth == 0) {
        area.x = std::max(area.x, double(pass.pixelClip.left));
        area.y = std::max(area.y, double(pass.pixelClip.top));
        area.width = std::min(pass.culling.area.right(), double(pass.pixelClip.right)) - area.x;
        area.height = std::min(pass.culling.area.bottom(), double(pass.pixelClip.bottom)) - area.y;
    }
    if (!(device.right() > area.x && device.x < area.right() && device.bottom() > area.y && device.y < area.bottom()))
        return InView::No;
    if (device.x >= area.x && device.right() <= area.right() && device.y >= area.y && device.bottom() <= area.bottom())
        return InView::Wholly;
    return InView::Partly;
}

// Culls against the w x h surface of `cr` while alive, and puts the previous state back.
struct CullingScope {
    CullingScope(DrawPass& pass, bool active, int w, int h)
        : pass(pass)
        , saved(pass.culling)
    {
        pass.culling = {active, false, Rect {0, 0, double(w), double(h)}};
    }
    ~CullingScope() { pass.culling = saved; }
    CullingScope(CullingScope const&) = delete;
    CullingScope& operator=(CullingScope const&) = delete;
    DrawPass& pass;
    Culling saved;
};

// ---- pixel operations on premultiplied ARGB32 ----

void applyColorTransform(cairo_surface_t* surface, ColorTransform const& ct)
{
    cairo_surface_flush(surface);
    int const w = cairo_image_surface_get_width(surface);
    int const h = cairo_image_surface_get_height(surface);
    int const stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    auto const clamp = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
    // Unpremultiplying divides by alpha; one table of the 255 factors saves a division per channel.
    float unpremultiply[256];
    unpremultiply[0] = 0;
    for (int a = 1; a < 256; ++a)
        unpremultiply[a] = 255.0f / static_cast<float>(a);
    float const rm = static_cast<float>(ct.redMultiplier), gm = static_cast<float>(ct.greenMultiplier);
    float const bm = static_cast<float>(ct.blueMultiplier), am = static_cast<float>(ct.alphaMultiplier);
    float const ro = static_cast<float>(ct.redOffset), go = static_cast<float>(ct.greenOffset);
    float const bo = static_cast<float>(ct.blueOffset), ao = static_cast<float>(ct.alphaOffset);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            std::uint32_t const p = row[x];
            std::uint32_t const a = p >> 24;
            if (a == 0) // transparent stays transparent: its colour is undefined
                continue;
            float const u = unpremultiply[a];
            float const r = static_cast<float>((p >> 16) & 0xFF) * u;
            float const g = static_cast<float>((p >> 8) & 0xFF) * u;
            float const b = static_cast<float>(p & 0xFF) * u;
            std::uint32_t const na = clamp(static_cast<float>(a) * am + ao);
            float const f = static_cast<float>(na) / 255.0f;
            row[x] = (na << 24) | (clamp(static_cast<float>(clamp(r * rm + ro)) * f) << 16)
                | (clamp(static_cast<float>(clamp(g * gm + go)) * f) << 8)
                | clamp(static_cast<float>(clamp(b * bm + bo)) * f);
        }
    }
    cairo_surface_mark_dirty(surface);
}

// Box passes of the given radii, one after the other, approximate a Gaussian. Samples outside
// the buffer read as `edge` (0 for a shape's alpha, 1 for the inverted alpha of an inner glow,
// where everything beyond the shape counts as outside). Both directions walk memory row by row;
// the vertical pass keeps one running sum per column.
void boxBlur(std::vector<float>& values, int w, int h, std::array<int, 3> const& radiiX,
    std::array<int, 3> const& radiiY, float edge)
{
    auto const index = [&](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
    };
    std::vector<float> line;
    auto const horizontal = [&](int r) {
        float const norm = 1.0f / static_cast<float>(2 * r + 1);
        // The row with r + 1 `edge` samples on either side, so the sliding sum needs no tests.
        std::size_t const pad = static_cast<std::size_t>(r) + 1;
        line.assign(static_cast<std::size_t>(w) + 2 * pad, edge);
        for (int y = 0; y < h; ++y) {
            float* row = &values[index(0, y)];
            std::copy(row, row + w, line.begin() + static_cast<std::ptrdiff_t>(pad));
            float const* centre = line.data() + pad;
            float sum = 0;
            for (int k = -r; k <= r; ++k)
                sum += centre[k];
            for (int x = 0; x < w; ++x) {
                row[x] = sum * norm;
                sum += centre[x + r + 1] - centre[x - r];
            }
        }
    };
    std::vector<float> sums(static_cast<std::size_t>(w));
    std::vector<float> source;
    auto const vertical = [&](int r) {
        float const norm = 1.0f / static_cast<float>(2 * r + 1);
        source = values;
        auto const addRow = [&](int y, float sign) {
            if (y >= 0 && y < h) {
                float const* row = &source[index(0, y)];
                for (int x = 0; x < w; ++x)
                    sums[static_cast<std::size_t>(x)] += sign * row[x];
            } else {
                for (int x = 0; x < w; ++x)
                    sums[static_cast<std::size_t>(x)] += sign * edge;
            }
        };
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (int k = -r; k <= r; ++k)
            addRow(k, 1);
        for (int y = 0; y < h; ++y) {
            float* row = &values[index(0, y)];
            for (int x = 0; x < w; ++x)
                row[x] = sums[static_cast<std::size_t>(x)] * norm;
            addRow(y + r + 1, 1);
            addRow(y - r, -1);
        }
    };
    for (std::size_t p = 0; p < 3; ++p) {
        if (radiiX[p] > 0)
            horizontal(radiiX[p]);
        if (radiiY[p] > 0)
            vertical(radiiY[p]);
    }
}

// The smallest box holding every pixel with some alpha; false when there is none.
bool inkBox(cairo_surface_t* src, int& x0, int& y0, int& x1, int& y1)
{
    int const w = cairo_image_surface_get_width(src);
    int const h = cairo_image_surface_get_height(src);
    int const stride = cairo_image_surface_get_stride(src);
    unsigned char const* data = cairo_image_surface_get_data(src);
    x0 = w;
    y0 = h;
    x1 = y1 = 0;
    for (int y = 0; y < h; ++y) {
        auto const* row = reinterpret_cast<std::uint32_t const*>(data + y * stride);
        int first = 0;
        while (first < w && (row[first] >> 24) == 0)
            ++first;
        if (first == w)
            continue;
        int last = w - 1;
        while ((row[last] >> 24) == 0)
            --last;
        x0 = std::min(x0, first);
        x1 = std::max(x1, last + 1);
        y0 = std::min(y0, y);
        y1 = y + 1;
    }
    return x1 > x0;
}

// The blocks of a surface that hold pixels, each all opaque or not, in tiles of SPAN_W x SPAN_H
// joined along rows and then down columns of equal tiles. Made once for each state of the pixels;
// compositing then skips what is transparent (most of a text's box, the margins of a shadow) and
// copies what is opaque.
constexpr int SPAN_W = 32;
constexpr int SPAN_H = 16;

void findSpans(cairo_surface_t* surface, std::vector<PixelSpan>& spans)
{
    spans.clear();
    cairo_surface_flush(surface);
    int const w = cairo_image_surface_get_width(surface);
    int const h = cairo_image_surface_get_height(surface);
    int const stride = cairo_image_surface_get_stride(surface);
    unsigned char const* data = cairo_image_surface_get_data(surface);
    if (!data || w <= 0 || h <= 0)
        return;
    // The spans that end where the current tile row starts, by their left edge.
    std::vector<std::size_t> above;
    std::vector<std::size_t> here;
    for (int ty = 0; ty < h; ty += SPAN_H) {
        int const y1 = std::min(h, ty + SPAN_H);
        here.clear();
        std::size_t next = 0; // in `above`
        bool open = false; // the last span of `here` may grow to the right
        for (int tx = 0; tx < w; tx += SPAN_W) {
            int const x1 = std::min(w, tx + SPAN_W);
            bool any = false;
            bool all = true;
            for (int y = ty; y < y1 && (all || !any); ++y) {
                auto const* row = reinterpret_cast<std::uint32_t const*>(data + y * stride);
                for (int x = tx; x < x1; ++x) {
                    std::uint32_t const a = row[x] >> 24;
                    any = any || a != 0;
                    all = all && a == 0xFF;
                }
            }
            if (!any) {
                open = false;
                continue;
            }
            if (open && spans[here.back()].opaque == all) {
                spans[here.back()].right = x1;
                continue;
            }
            spans.push_back({tx, ty, x1, y1, all});
            here.push_back(spans.size() - 1);
            open = true;
        }
        // A span of this row exactly below one of the row above, and alike, joins it.
        for (std::size_t& index : here) {
            PixelSpan const span = spans[index];
            while (next < above.size() && spans[above[next]].left < span.left)
                ++next;
            if (next < above.size()) {
                PixelSpan& up = spans[above[next]];
                if (up.left == span.left && up.right == span.right && up.opaque == span.opaque && up.bottom == ty) {
                    up.bottom = y1;
                    spans[index].right = spans[index].left; // emptied, removed below
                    index = above[next];
                }
            }
        }
        above.swap(here);
    }
    spans.erase(
        std::remove_if(spans.begin(), spans.end(), [](PixelSpan const& p) { return p.right <= p.left; }), spans.end());
}

// A filter's blurred alpha, sampled every `step` device pixels: the average of each step x step
// block, blurred, read back between samples bilinearly. A blur that spreads over 6 or more
// samples keeps no detail that the coarser grid would lose (a strong glow magnifies the
// difference, so it needs as many more), and blurring a quarter or a sixteenth of the pixels is
// what makes a screen full of wide shadows cheap to draw the first time. An outer filter's grid
// covers only what the blur can reach from the drawn pixels (text in a wide box leaves most of
// the box empty); beyond it the blurred alpha is 0.
class BlurredAlpha {
public:
    // `blurX`, `blurY`: the filter's reach in device pixels; `dx`: how far right the result is
    // read (a shadow's offset); `strength`: the factor the result is multiplied by.
    BlurredAlpha(cairo_surface_t* src, double blurX, double blurY, double strength, bool inverted, int dx)
        : _edge(inverted ? 1.0f : 0.0f)
        , _width(cairo_image_surface_get_width(src))
        , _height(cairo_image_surface_get_height(src))
    {
        // Inner glows stay at full resolution and on the whole surface: their blur starts from
        // the surface's edge on every pass, which a coarser or smaller grid would move.
        double const narrow = inverted ? 0 : std::min(blurX, blurY);
        while (_step < 8 && narrow / (2 * _step) >= 6 * std::max(1.0, strength))
            _step *= 2;
        std::array<int, 3> const rx = radii(blurX);
        std::array<int, 3> const ry = radii(blurY);
        int x0 = 0, y0 = 0, x1 = _width, y1 = _height;
        if (!inverted && !inkBox(src, x0, y0, x1, y1)) {
            x0 = y0 = x1 = y1 = 0; // nothing drawn: nothing to blur
        } else if (!inverted) {
            int const reachX = (rx[0] + rx[1] + rx[2] + 1) * _step;
            int const reachY = (ry[0] + ry[1] + ry[2] + 1) * _step;
            x0 = std::max(0, (x0 - reachX) / _step * _step);
            y0 = std::max(0, (y0 - reachY) / _step * _step);
            x1 = std::min(_width, x1 + reachX);
            y1 = std::min(_height, y1 + reachY);
        }
        _x0 = x0;
        _y0 = y0;
        _w = std::max(0, (x1 - x0 + _step - 1) / _step);
        _h = std::max(0, (y1 - y0 + _step - 1) / _step);
        sample(src, inverted);
        if (_w > 0 && _h > 0)
            boxBlur(_values, _w, _h, rx, ry, _edge);
        // Where each device column reads the grid row: a sample and its right neighbour, with the
        // neighbour's weight (the row is padded with the edge value: index 0 is column -1).
        _left.resize(static_cast<std::size_t>(_width));
        _weight.resize(static_cast<std::size_t>(_width));
        for (int x = 0; x < _width; ++x) {
            double const u = (x - dx - _x0 - (_step - 1) / 2.0) / _step;
            int i = static_cast<int>(std::floor(u));
            float s = static_cast<float>(u - i);
            if (i < -1) {
                i = -1;
                s = 0;
            } else if (i >= _w) {
                i = _w;
                s = 0;
            }
            _left[static_cast<std::size_t>(x)] = static_cast<std::size_t>(i + 1);
            _weight[static_cast<std::size_t>(x)] = s;
            bool const readsGrid = (i >= 0 && i < _w) || (i == -1 && s > 0);
            if (readsGrid && _firstColumn == _width)
                _firstColumn = x;
            if (readsGrid)
                _endColumn = x + 1;
        }
        _row.assign(static_cast<std::size_t>(_w) + 2, _edge);
    }

    // Prepares device row `y` (which may lie outside the surface) for at(); false when the row
    // reads nothing but the edge value.
    bool selectRow(int y)
    {
        double const v = (y - _y0 - (_step - 1) / 2.0) / _step;
        int const j = static_cast<int>(std::floor(v));
        if (j < -1 || j >= _h || _w == 0) {
            std::fill(_row.begin(), _row.end(), _edge);
            return false;
        }
        float const t = static_cast<float>(v - j);
        for (int i = 0; i < _w; ++i)
            _row[static_cast<std::size_t>(i) + 1]
                = t == 0 ? gridAt(i, j) : gridAt(i, j) * (1 - t) + gridAt(i, j + 1) * t;
        return true;
    }
    // The device columns that read the grid; the others read the edge value.
    int firstColumn() const { return _firstColumn; }
    int endColumn() const { return _endColumn; }
    // The blurred alpha at column x of the selected row.
    float at(int x) const
    {
        auto const k = _left[static_cast<std::size_t>(x)];
        float const s = _weight[static_cast<std::size_t>(x)];
        return s == 0 ? _row[k] : _row[k] * (1 - s) + _row[k + 1] * s;
    }

private:
    float gridAt(int i, int j) const
    {
        if (i < 0 || j < 0 || i >= _w || j >= _h)
            return _edge;
        return _values[static_cast<std::size_t>(j) * static_cast<std::size_t>(_w) + static_cast<std::size_t>(i)];
    }

    // Block averages of the grid's part of the surface; pixels of a block beyond the surface's
    // edge count as the edge value.
    void sample(cairo_surface_t* src, bool inverted)
    {
        int const stride = cairo_image_surface_get_stride(src);
        unsigned char const* data = cairo_image_surface_get_data(src);
        _values.assign(static_cast<std::size_t>(_w) * static_cast<std::size_t>(_h), 0.0f);
        int const x1 = std::min(_width, _x0 + _w * _step);
        int const y1 = std::min(_height, _y0 + _h * _step);
        for (int y = _y0; y < y1; ++y) {
            auto const* row = reinterpret_cast<std::uint32_t const*>(data + y * stride);
            float* out = &_values[static_cast<std::size_t>((y - _y0) / _step) * static_cast<std::size_t>(_w)];
            if (_step == 1) {
                for (int x = _x0; x < x1; ++x)
                    out[x - _x0] = static_cast<float>(row[x] >> 24);
                continue;
            }
            for (int x = _x0; x < x1; x += _step, ++out) {
                std::uint32_t sum = 0;
                for (int k = x; k < std::min(x + _step, x1); ++k)
                    sum += row[k] >> 24;
                *out += static_cast<float>(sum);
            }
        }
        float const cell = 1.0f / (255.0f * static_cast<float>(_step * _step));
        for (float& v : _values)
            v = inverted ? 1.0f - v * cell : v * cell;
    }

    // Three box passes whose spread (variance) matches that of three passes of blur / 3 at full
    // resolution, less what the block averages and the bilinear reading spread on their own.
    std::array<int, 3> radii(double blur) const
    {
        int const full = static_cast<int>(std::lround(blur / 3));
        if (_step == 1)
            return {full, full, full};
        double const s2 = static_cast<double>(_step) * _step;
        double const variance = std::max(0.0, (full * (full + 1.0) - (s2 - 1) / 12 - s2 / 6) / s2);
        // A pass of radius r spreads r (r + 1) / 3: some passes of r + 1, the rest of r.
        int r = 0;
        while ((r + 1) * (r + 2) <= variance)
            ++r;
        long const wider = std::clamp(std::lround(3 * (variance - r * (r + 1.0)) / (2 * (r + 1.0))), 0L, 3L);
        std::array<int, 3> result {r, r, r};
        for (long p = 0; p < wider; ++p)
            result[static_cast<std::size_t>(p)] = r + 1;
        return result;
    }

    float _edge;
    int _width;
    int _height;
    int _step = 1;
    int _x0 = 0; // where the grid starts on the surface
    int _y0 = 0;
    int _w = 0; // the grid's size in samples
    int _h = 0;
    int _firstColumn = _width;
    int _endColumn = 0;
    std::vector<float> _values;
    std::vector<std::size_t> _left;
    std::vector<float> _weight;
    std::vector<float> _row;
};

// dst = filter(src); both the same size. Blur and distance already in device pixels.
void applyFilter(cairo_surface_t* src, cairo_surface_t* dst, Filter const& filter, double sx, double sy)
{
    cairo_surface_flush(src);
    int const w = cairo_image_surface_get_width(src);
    int const h = cairo_image_surface_get_height(src);
    int const stride = cairo_image_surface_get_stride(src);
    std::uint32_t color;
    double alpha, strength;
    bool inner = false, knockout = false;
    double dx = 0, dy = 0, bx, by;
    if (auto const* glow = std::get_if<GlowFilter>(&filter)) {
        color = glow->color;
        alpha = glow->alpha;
        strength = glow->strength;
        inner = glow->inner;
        knockout = glow->knockout;
        bx = std::abs(glow->blurX) * sx;
        by = std::abs(glow->blurY) * sy;
    } else {
        auto const& shadow = std::get<DropShadowFilter>(filter);
        color = shadow.color;
        alpha = shadow.alpha;
        strength = shadow.strength;
        bx = std::abs(shadow.blurX) * sx;
        by = std::abs(shadow.blurY) * sy;
        double const a = shadow.angle * M_PI / 180.0;
        dx = std::cos(a) * shadow.distance * sx;
        dy = std::sin(a) * shadow.distance * sy;
    }
    int const ox = static_cast<int>(std::lround(dx));
    int const oy = static_cast<int>(std::lround(dy));
    BlurredAlpha mask(src, bx, by, strength, inner, ox);
    unsigned char const* sdata = cairo_image_surface_get_data(src);
    unsigned char* ddata = cairo_image_surface_get_data(dst);
    int const dstride = cairo_image_surface_get_stride(dst);
    float const fStrength = static_cast<float>(strength), fAlpha = static_cast<float>(alpha);
    // The colour in bytes' units, premultiplied by the coverage below.
    float const cr = static_cast<float>(red(color)) * 255, cg = static_cast<float>(green(color)) * 255;
    float const cb = static_cast<float>(blue(color)) * 255;
    auto const q = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
    // Shape over the glow: where the shape is opaque, or no glow reaches, the pixel stays as it is.
    bool const over = !inner && !knockout;
    for (int y = 0; y < h; ++y) {
        auto const* srow = reinterpret_cast<std::uint32_t const*>(sdata + y * stride);
        auto* drow = reinterpret_cast<std::uint32_t*>(ddata + y * dstride);
        if ((!mask.selectRow(y - oy) || mask.endColumn() <= mask.firstColumn()) && over) {
            std::copy(srow, srow + w, drow);
            continue;
        }
        int from = 0, to = w;
        if (over) {
            // Beyond the columns the blur reaches, the pixels stay as they are.
            from = mask.firstColumn();
            to = mask.endColumn();
            std::copy(srow, srow + from, drow);
            std::copy(srow + to, srow + w, drow + to);
        }
        for (int x = from; x < to; ++x) {
            std::uint32_t const sp = srow[x];
            if (over && (sp >> 24) == 0xFF) {
                drow[x] = sp;
                continue;
            }
            float const s[4] = {static_cast<float>(sp >> 24), static_cast<float>((sp >> 16) & 0xFF),
                static_cast<float>((sp >> 8) & 0xFF), static_cast<float>(sp & 0xFF)};
            float const sa = s[0] / 255;
            float fa = std::min(1.0f, mask.at(x) * fStrength) * fAlpha;
            if (inner) {
                fa *= sa; // an inner glow stays inside the shape
                // Glow over the shape; knockout keeps the glow only.
                float const keep = knockout ? 0 : 1 - fa;
                drow[x] = (q(255 * fa + s[0] * keep) << 24) | (q(cr * fa + s[1] * keep) << 16)
                    | (q(cg * fa + s[2] * keep) << 8) | q(cb * fa + s[3] * keep);
            } else if (knockout) {
                float const keep = fa * (1 - sa);
                drow[x] = (q(255 * keep) << 24) | (q(cr * keep) << 16) | (q(cg * keep) << 8) | q(cb * keep);
            } else {
                // A glow adding less than a quarter of a step leaves the pixel's bytes as they are.
                float const under = fa * (1 - sa);
                if (under < 1.0f / 1024) {
                    drow[x] = sp;
                    continue;
                }
                drow[x] = (q(s[0] + 255 * under) << 24) | (q(s[1] + cr * under) << 16) | (q(s[2] + cg * under) << 8)
                    | q(s[3] + cb * under);
            }
        }
    }
    cairo_surface_mark_dirty(dst);
}

// Makes the cached surface `w` x `h` and transparent, reusing its memory when it fits.
void prepareSurface(CachedSurface& cache, int w, int h)
{
    if (cache.surface && cairo_image_surface_get_width(cache.surface) == w
        && cairo_image_surface_get_height(cache.surface) == h) {
        cairo_t* c = cairo_create(cache.surface);
        cairo_set_operator(c, CAIRO_OPERATOR_CLEAR);
        cairo_paint(c);
        cairo_destroy(c);
        return;
    }
    cache.reset(SurfaceBudget::makeSurface(w, h));
}

bool needsOffscreen(DrawPass const& pass, DisplayObject const& object, double alpha, RenderOptions const& options)
{
    if (object.cacheAsBitmap() || object.kind() == ObjectKind::TextField)
        return true;
    // cairo allocates while filling curves; on frames, curved artwork is painted from a
    // cached surface instead, so that a static frame allocates nothing.
    if (object.kind() == ObjectKind::Shape && pass.cacheDepth == 0) {
        for (auto const& figure : static_cast<Shape const&>(object).figures())
            if (figure.kind != Figure::Kind::Rect || (figure.fill && figure.fill->gradient))
                return true;
    }
    if (options.ownFilters && !object.filters().empty())
        return true;
    if (options.ownColorTransform && !object.colorTransform().isAlphaOnly())
        return true;
    if (alpha >= 1)
        return false;
    // Opacity can be handed down only when nothing of the object overlaps itself.
    switch (object.kind()) {
    case ObjectKind::Bitmap:
        return false;
    case ObjectKind::Shape:
        return static_cast<Shape const&>(object).figures().size() > 1;
    case ObjectKind::Container: {
        int drawn = 0;
        for (auto const& child : static_cast<Container const&>(object).children())
            if (child->visible() && !child->isMask() && child->alpha() > 0)
                ++drawn;
        return drawn > 1;
    }
    default:
        return true;
    }
}

// Composites `pixels` (an image kept in `cache`) at whole device pixels onto the frame, inside the
// rectangular clip: only its blocks that hold pixels, the opaque ones copied. False when the frame
// cannot take it this way and cairo must paint instead.
bool compositeToFrame(
    DrawPass const& pass, CachedSurface& cache, cairo_surface_t* pixels, double x, double y, double alpha)
{
    if (!pass.frameTarget || pass.clipDepth > 0 || pass.cacheDepth > 0 || std::abs(x) > 1e6 || std::abs(y) > 1e6)
        return false;
    if (!cache.image) {
        cache.image = pixman::imageFor(pixels);
        if (cache.passing)
            cache.spans.assign(1,
                PixelSpan {0, 0, cairo_image_surface_get_width(pixels), cairo_image_surface_get_height(pixels), false});
        else
            findSpans(pixels, cache.spans);
    }
    if (alpha < 1 && cache.maskAlpha != alpha) {
        pixman::release(cache.alphaMask);
        cache.alphaMask = pixman::solidAlpha(alpha);
        cache.maskAlpha = alpha;
    }
    if (!cache.image || (alpha < 1 && !cache.alphaMask))
        return false;
    int const left = static_cast<int>(x);
    int const top = static_cast<int>(y);
    int const l = std::max(left, pass.pixelClip.left);
    int const t = std::max(top, pass.pixelClip.top);
    int const r = std::min(left + cairo_image_surface_get_width(pixels), pass.pixelClip.right);
    int const b = std::min(top + cairo_image_surface_get_height(pixels), pass.pixelClip.bottom);
    if (r <= l || b <= t)
        return true;
    pixman_image_t* const mask = alpha < 1 ? cache.alphaMask : nullptr;
    for (PixelSpan const& span : cache.spans) {
        int const sl = std::max(l, left + span.left);
        int const st = std::max(t, top + span.top);
        int const sr = std::min(r, left + span.right);
        int const sb = std::min(b, top + span.bottom);
        if (sr <= sl || sb <= st)
            continue;
        if (span.opaque && !mask)
            pixman::copyOver(cache.image, pass.frameTarget, sl - left, st - top, sl, st, sr - sl, sb - st);
        else
            pixman::compositeOver(cache.image, mask, pass.frameTarget, sl - left, st - top, sl, st, sr - sl, sb - st);
    }
    // cairo must hear of pixels it did not draw: it skips work on a surface it thinks clear.
    cairo_surface_mark_dirty_rectangle(pass.frameSurface, l, t, r - l, b - t);
    return true;
}

// The device rectangle of a mask that is one unrotated rectangle, else nothing.
std::optional<PixelClip> rectangularMaskAt(Matrix const& objectToDevice, DisplayObject const& object)
{
    auto const* shape = dynamic_cast<Shape const*>(object.mask());
    if (!shape || shape->figures().size() != 1 || shape->figures()[0].kind != Figure::Kind::Rect)
        return std::nullopt;
    Matrix const toDevice = objectToDevice * shape->matrixTo(&object);
    if (std::abs(toDevice.xy) > 1e-9 || std::abs(toDevice.yx) > 1e-9)
        return std::nullopt;
    Rect const r = toDevice.apply(shape->figures()[0].box);
    if (std::abs(r.x) > 1e6 || std::abs(r.y) > 1e6 || r.width > 1e6 || r.height > 1e6)
        return std::nullopt;
    return PixelClip {static_cast<int>(std::round(r.x)), static_cast<int>(std::round(r.y)),
        static_cast<int>(std::round(r.right())), static_cast<int>(std::round(r.bottom()))};
}

std::optional<PixelClip> rectangularMask(cairo_t* cr, DisplayObject const& object)
{
    return rectangularMaskAt(currentMatrix(cr), object);
}

// Cuts a cache surface down to the pixels it holds (a 1 x 1 surface when none), when that saves
// a good part of it: the transparent rest costs memory and, on every frame, composite work.
void trimToInk(CachedSurface& cache)
{
    cairo_surface_t* const surface = cache.surface;
    cairo_surface_flush(surface);
    int const w = cairo_image_surface_get_width(surface);
    int const h = cairo_image_surface_get_height(surface);
    int x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    bool const ink = inkBox(surface, x0, y0, x1, y1);
    if (ink && double(x1 - x0) * (y1 - y0) > 0.85 * w * h)
        return;
    if (!ink) {
        x0 = y0 = 0;
        x1 = y1 = 1;
    }
    cairo_surface_t* trimmed = SurfaceBudget::makeSurface(x1 - x0, y1 - y0);
    if (cairo_surface_status(trimmed) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(trimmed);
        return;
    }
    int const from = cairo_image_surface_get_stride(surface);
    int const to = cairo_image_surface_get_stride(trimmed);
    unsigned char const* in = cairo_image_surface_get_data(surface);
    unsigned char* out = cairo_image_surface_get_data(trimmed);
    if (!ink)
        std::memset(out, 0, static_cast<std::size_t>(to));
    for (int y = y0; y < y1 && ink; ++y)
        std::memcpy(out + (y - y0) * to, in + y * from + x0 * 4, static_cast<std::size_t>(x1 - x0) * 4);
    cairo_surface_mark_dirty(trimmed);
    Rect const place = cache.deviceRect;
    cache.reset(trimmed);
    cache.deviceRect = {place.x + x0, place.y + y0, double(x1 - x0), double(y1 - y0)};
}

// The key of an object's cached pixels for the given options.
std::uint64_t cacheKey(DisplayObject const& object, RenderOptions const& options)
{
    return object.revision() * 4 + (options.ownFilters ? 1 : 0) + (options.ownColorTransform ? 2 : 0);
}

// What is composited of an object drawn through its cache: its filters' output, which holds the
// content, or the content.
CachedSurface& compositedOf(RenderCache& cache, DisplayObject const& object, RenderOptions const& options)
{
    return options.ownFilters && !object.filters().empty() ? cache.filters : cache.content;
}

enum class Cached { Ready, Nothing, TooLarge, Direct };

// Makes the object's cached pixels for the linear part `linear` of its device transform, unless
// they stand. `bakedMask`: the object's mask, drawn into the cached pixels instead of clipping the
// frame.
Cached ensureCached(DrawPass& pass, DisplayObject const& object, Matrix const& linear, RenderOptions const& options,
    DisplayObject const* bakedMask)
{
    bool const withFilters = options.ownFilters && !object.filters().empty();
    RenderCache& cache = object.ensureRenderCache();
    CachedSurface& out = compositedOf(cache, object, options);
    std::uint64_t const key = cacheKey(object, options);
    std::uint64_t const maskRevision = bakedMask ? bakedMask->revision() : 0;
    Matrix const maskMatrix = bakedMask ? bakedMask->matrixTo(&object) : Matrix {};
    // Same content, same scale and rotation: the cached pixels stand, wherever the object is.
    if (out.matches(key, linear) && out.maskRevision == maskRevision && out.maskMatrix == maskMatrix)
        return Cached::Ready;
    // The same looks at another scale or turn: an object in a scale tween, made again each frame.
    bool const passing = out.surface && out.revision == key;
    if (passing && pass.cacheDepth > 0 && object.kind() == ObjectKind::TextField && !withFilters
        && object.colorTransform().isAlphaOnly() && !bakedMask)
        return Cached::Direct; // drawn straight into the surface being made, which holds it anyway
    Rect const extent = contentExtent(object);
    Rect full = withFilters ? filterExtents(extent, object.filters()) : extent;
    if (bakedMask)
        full = full.intersected(maskMatrix.apply(bakedMask->drawBounds()));
    Rect const device = linear.apply(full);
    // Far off or broken geometry (a scale of 1e12) has nothing to show and must not reach
    // the integer conversions below.
    if (!(std::abs(device.x) < 1e7 && std::abs(device.y) < 1e7 && device.width < 1e7 && device.height < 1e7)) {
        cache.content.reset();
        cache.filters.reset();
        return Cached::Nothing;
    }
    int const x0 = static_cast<int>(std::floor(device.x));
    int const y0 = static_cast<int>(std::floor(device.y));
    double const wide = std::ceil(device.right()) - x0;
    double const high = std::ceil(device.bottom()) - y0;
    if (full.isEmpty() || wide <= 0 || high <= 0) {
        cache.content.reset();
        cache.filters.reset();
        return Cached::Nothing;
    }
    if (wide > MAX_CACHE_SIDE || high > MAX_CACHE_SIDE || wide * high > MAX_CACHE_PIXELS) {
        // FIXME: huge objects lose their filters and colour transform; draw them in tiles.
        cache.content.reset();
        cache.filters.reset();
        return Cached::TooLarge;
    }
    int const w = static_cast<int>(wide);
    int const h = static_cast<int>(high);
    cache.content.dropImages();
    cache.filters.dropImages();
    prepareSurface(cache.content, w, h);
    cairo_t* c = cairo_create(cache.content.surface);
    setMatrix(c, Matrix::translation(-x0, -y0) * linear);
    if (bakedMask)
        applyMask(c, object);
    ++pass.cacheDepth;
    {
        CullingScope const cullToSurface(pass, true, w, h);
        drawContent(pass, c, object, 1.0);
    }
    --pass.cacheDepth;
    cairo_destroy(c);
    cairo_surface_flush(cache.content.surface);
    if (options.ownColorTransform && !object.colorTransform().isAlphaOnly())
        applyColorTransform(cache.content.surface, object.colorTransform());
    if (withFilters) {
        double const sx = std::hypot(linear.xx, linear.yx);
        double const sy = std::hypot(linear.xy, linear.yy);
        // Filters run in order, each on the previous one's output (every pixel of the
        // output is written, so no clearing is needed).
        CachedSurface scratch;
        prepareSurface(cache.filters, w, h);
        auto const& filters = object.filters();
        cairo_surface_t* from = cache.content.surface;
        cairo_surface_t* to = cache.filters.surface;
        for (std::size_t i = 0; i < filters.size(); ++i) {
            applyFilter(from, to, filters[i], sx, sy);
            if (pass.blurs)
                ++*pass.blurs;
            if (i + 1 == filters.size())
                break;
            if (!scratch.surface)
                scratch.reset(SurfaceBudget::makeSurface(w, h));
            from = to;
            to = to == cache.filters.surface ? scratch.surface : cache.filters.surface;
        }
        if (to != cache.filters.surface)
            std::swap(scratch.surface, cache.filters.surface);
        // The filters' output holds the content: the unfiltered pixels are not kept.
        cache.content.reset();
    } else {
        cache.filters.reset();
    }
    out.deviceRect = {double(x0), double(y0), double(w), double(h)};
    if (!passing)
        trimToInk(out);
    out.passing = passing;
    out.revision = key;
    out.linear = linear;
    out.maskRevision = maskRevision;
    out.maskMatrix = maskMatrix;
    return Cached::Ready;
}

void drawCached(DrawPass& pass, cairo_t* cr, DisplayObject const& object, double alpha, RenderOptions const& options,
    DisplayObject const* bakedMask = nullptr)
{
    Matrix const m = currentMatrix(cr);
    Matrix linear = m;
    linear.x0 = linear.y0 = 0;
    switch (ensureCached(pass, object, linear, options, bakedMask)) {
    case Cached::Nothing:
        return;
    case Cached::TooLarge:
        drawContent(pass, cr, object, alpha);
        return;
    case Cached::Direct: {
        // Where its cached pixels would land: glyphs on the same device positions.
        cairo_save(cr);
        setMatrix(cr, Matrix {m.xx, m.yx, m.xy, m.yy, std::round(m.x0), std::round(m.y0)});
        drawContent(pass, cr, object, alpha);
        cairo_restore(cr);
        return;
    }
    case Cached::Ready:
        break;
    }
    CachedSurface& out = compositedOf(*object.renderCache(), object, options);
    cairo_surface_t* const result = out.surface;
    if (!result)
        return;
    SurfaceBudget::drawn(out);
    // Whole device pixels: cached text stays sharp wherever it moves.
    double const tx = std::round(m.x0) + out.deviceRect.x;
    double const ty = std::round(m.y0) + out.deviceRect.y;
    if (compositeToFrame(pass, out, result, tx, ty, alpha))
        return;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, result, tx, ty);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

// A bitmap shown pixel for pixel on a frame (the usual pre-rendered picture): composited
// straight from its pixels through an image kept with the bitmap. False when that does not apply.
bool compositeBitmap(DrawPass const& pass, cairo_t* cr, Bitmap const& bitmap, double alpha)
{
    if (!pass.frameTarget || pass.clipDepth > 0 || pass.cacheDepth > 0)
        return false;
    if (!bitmap.bitmapData() || bitmap.bitmapData()->disposed())
        return true; // nothing to draw
    cairo_save(cr);
    BitmapData const& data = shownPixels(pass, cr, *bitmap.bitmapData());
    Matrix const m = currentMatrix(cr);
    cairo_restore(cr);
    constexpr double EPS = 1e-6;
    if (std::abs(m.xx - 1) > EPS || std::abs(m.yy - 1) > EPS || std::abs(m.xy) > EPS || std::abs(m.yx) > EPS
        || std::abs(m.x0) > 1e6 || std::abs(m.y0) > 1e6)
        return false;
    // Between pixels: snapped to the nearest unless the bitmap asks to be drawn in between.
    bool const between = std::abs(m.x0 - std::round(m.x0)) > EPS || std::abs(m.y0 - std::round(m.y0)) > EPS;
    if (between && bitmap.pixelSnapping() == PixelSnapping::Never)
        return false;
    CachedSurface& cache = bitmap.ensureRenderCache().content;
    if (cache.source != &data || cache.revision != data.revision()) {
        cache.dropImages();
        cache.source = &data;
        cache.revision = data.revision();
    }
    return compositeToFrame(pass, cache, data.surface(), std::round(m.x0), std::round(m.y0), alpha);
}

void drawOwn(DrawPass& pass, cairo_t* cr, DisplayObject const& object, double alpha, RenderOptions const& options)
{
    if (object.kind() == ObjectKind::Bitmap && object.filters().empty() && object.colorTransform().isAlphaOnly()
        && compositeBitmap(pass, cr, static_cast<Bitmap const&>(object), alpha))
        return;
    if (needsOffscreen(pass, object, alpha, options))
        drawCached(pass, cr, object, alpha, options);
    else
        drawContent(pass, cr, object, alpha);
}

void drawTree(DrawPass& pass, cairo_t* cr, DisplayObject const& object, double parentAlpha)
{
    if (pass.listing) {
        RenderCache const* cache = object.renderCache();
        if (cache && cache->listedSerial == pass.listing
            && (cache->listedPiece < pass.drawFrom || cache->listedPiece >= pass.drawUntil))
            return;
    }
    if (!object.visible() || object.isMask())
        return;
    double alpha = parentAlpha * object.alpha();
    if (object.colorTransform().isAlphaOnly())
        alpha *= std::clamp(object.colorTransform().alphaMultiplier, 0.0, 1.0);
    if (alpha <= 0)
        return;
    cairo_save(cr);
    transformBy(cr, object.localMatrix());
    InView const view = inView(pass, object, currentMatrix(cr));
    if (view == InView::No) {
        cairo_restore(cr);
        return;
    }
    bool const wasInside = pass.culling.inside;
    pass.culling.inside = view == InView::Wholly;
    bool const masked = object.mask() != nullptr;
    PixelClip const outerClip = pass.pixelClip;
    std::optional<PixelClip> rectangle;
    if (masked && !rectangularMask(cr, object) && pass.frameTarget && pass.cacheDepth == 0 && pass.clipDepth == 0) {
        // Any other mask shape is drawn into the object's cached pixels, which then composite
        // like everything else (a clip would make cairo allocate every frame).
        drawCached(pass, cr, object, alpha, RenderOptions {}, object.mask());
        pass.culling.inside = wasInside;
        cairo_restore(cr);
        return;
    }
    if (masked) {
        rectangle = rectangularMask(cr, object);
        applyMask(cr, object);
        if (rectangle) {
            pass.pixelClip = {std::max(outerClip.left, rectangle->left), std::max(outerClip.top, rectangle->top),
                std::min(outerClip.right, rectangle->right), std::min(outerClip.bottom, rectangle->bottom)};
            pass.culling.inside = false; // what the window hides is tested against it
        } else {
            ++pass.clipDepth;
        }
    }
    drawOwn(pass, cr, object, alpha, RenderOptions {});
    pass.culling.inside = wasInside;
    if (masked) {
        pass.pixelClip = outerClip;
        if (!rectangle)
            --pass.clipDepth;
    }
    cairo_restore(cr);
}

// Whether the first thing drawn under `object` is an opaque rectangle over the whole frame:
// followed down the first drawn child of each container, everything on the way plainly shown.
bool coversFrame(DisplayObject const& object, Matrix const& parentToDevice, int width, int height)
{
    if (!object.visible() || object.isMask() || object.alpha() < 1 || object.mask() || !object.filters().empty()
        || !object.colorTransform().isIdentity())
        return false;
    Matrix const toDevice = parentToDevice * object.localMatrix();
    if (auto const* container = dynamic_cast<Container const*>(&object)) {
        for (auto const& child : container->children()) {
            if (!child->visible() || child->isMask() || child->alpha() <= 0)
                continue;
            return coversFrame(*child, toDevice, width, height);
        }
        return false;
    }
    auto const* shape = dynamic_cast<Shape const*>(&object);
    if (!shape || shape->figures().empty() || std::abs(toDevice.xy) > 1e-9 || std::abs(toDevice.yx) > 1e-9)
        return false;
    for (auto const& figure : shape->figures()) {
        if (figure.kind != Figure::Kind::Rect || !figure.fill || figure.fill->alpha < 1)
            continue;
        if (figure.fill->gradient
            && std::any_of(figure.fill->gradient->stops.begin(), figure.fill->gradient->stops.end(),
                [](GradientStop const& stop) { return stop.alpha < 1; }))
            continue;
        Rect const r = toDevice.apply(figure.box);
        if (r.x <= 0 && r.y <= 0 && r.right() >= width && r.bottom() >= height)
            return true;
    }
    return false;
}

// ---- what a frame draws, for the damage tracker ----

struct Fingerprint {
    std::uint64_t value = 0x9E3779B97F4A7C15ull;
    void add(std::uint64_t v)
    {
        value ^= v + 0x9E3779B97F4A7C15ull + (value << 6) + (value >> 2);
        value *= 0xBF58476D1CE4E5B9ull;
    }
    void add(double v)
    {
        std::uint64_t bits;
        static_assert(sizeof bits == sizeof v);
        std::memcpy(&bits, &v, sizeof bits);
        add(bits);
    }
    void add(int v) { add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(v))); }
};

// Whether the object is drawn as one piece on a frame (through its own cached surface), so that
// its revision, which every change below it bumps, stands for all it draws.
bool drawnAsOne(DisplayObject const& object, double alpha)
{
    if (object.kind() != ObjectKind::Container && object.kind() != ObjectKind::Button)
        return true;
    DrawPass const framePass;
    return needsOffscreen(framePass, object, alpha, RenderOptions {});
}

// The device pixels that an opaque plain rectangle of a shape drawn straight onto the frame
// covers wholly (nothing drawn before it shows there), or an empty rectangle.
PixelRect opaqueCover(DisplayObject const& object, Matrix const& toDevice, double alpha, PixelClip const& clip)
{
    if (object.kind() != ObjectKind::Shape || alpha < 1 || object.mask() || !object.filters().empty()
        || !object.colorTransform().isIdentity() || std::abs(toDevice.xy) > 1e-9 || std::abs(toDevice.yx) > 1e-9)
        return {};
    DrawPass const framePass;
    if (needsOffscreen(framePass, object, alpha, RenderOptions {}))
        return {}; // composited at whole pixels, not where its figure lies
    PixelRect best;
    for (auto const& figure : static_cast<Shape const&>(object).figures()) {
        if (figure.kind != Figure::Kind::Rect || !figure.fill || figure.fill->alpha < 1 || figure.fill->gradient)
            continue;
        Rect const r = toDevice.apply(figure.box);
        if (!(std::abs(r.x) < 1e7 && std::abs(r.y) < 1e7 && r.width < 1e7 && r.height < 1e7))
            continue;
        PixelRect const inside = PixelRect {static_cast<int>(std::ceil(r.x)), static_cast<int>(std::ceil(r.y)),
            static_cast<int>(std::floor(r.right())), static_cast<int>(std::floor(r.bottom()))}
                                     .intersected({clip.left, clip.top, clip.right, clip.bottom});
        if (inside.area() > best.area())
            best = inside;
    }
    return best;
}

// What a frame draws, listed for the damage tracker, with the opaque rectangles among it (what is
// drawn before each object does not show inside its rectangle).
template <class Occluder> struct Listing {
    DamageTracker& tracker;
    std::vector<Occluder>& occluders;
    std::uint64_t* blurs;
    std::uint64_t serial; // marks the pieces, for drawing to know their place
    std::size_t pieces = 0;
};

// Lists what drawTree would draw on a frame, in its order, each piece with the device rectangle it
// may touch (grown by a pixel and more for rounding to whole pixels) and its fingerprint.
template <class Occluder>
void listDrawn(Listing<Occluder>& listing, DisplayObject const& object, Matrix const& parentToDevice,
    double parentAlpha, PixelClip const& clip)
{
    if (!object.visible() || object.isMask())
        return;
    double alpha = parentAlpha * object.alpha();
    if (object.colorTransform().isAlphaOnly())
        alpha *= std::clamp(object.colorTransform().alphaMultiplier, 0.0, 1.0);
    if (alpha <= 0)
        return;
    Matrix const toDevice = parentToDevice * object.localMatrix();
    Rect const r = reach(object);
    if (r.isEmpty())
        return;
    Rect const device = toDevice.apply(r);
    if (!(std::abs(device.x) < 1e7 && std::abs(device.y) < 1e7 && device.width < 1e7 && device.height < 1e7))
        return;
    // Nothing of it reaches into the frame (nor through the masks above it).
    if (!(device.right() > clip.left && device.x < clip.right && device.bottom() > clip.top && device.y < clip.bottom))
        return;
    PixelClip inner = clip;
    bool asOne = drawnAsOne(object, alpha);
    Fingerprint print;
    if (object.mask()) {
        if (auto const rectangle = rectangularMaskAt(toDevice, object)) {
            inner = {std::max(clip.left, rectangle->left), std::max(clip.top, rectangle->top),
                std::min(clip.right, rectangle->right), std::min(clip.bottom, rectangle->bottom)};
        } else {
            asOne = true;
            DisplayObject const& mask = *object.mask();
            Matrix const m = mask.matrixTo(&object);
            print.add(mask.revision());
            for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0})
                print.add(v);
        }
    }
    if (!asOne) {
        if (object.kind() == ObjectKind::Container) {
            for (auto const& child : static_cast<Container const&>(object).children())
                listDrawn(listing, *child, toDevice, alpha, inner);
        } else if (auto const* picture = static_cast<Button const&>(object).currentPicture()) {
            listDrawn(listing, *picture, toDevice, alpha, inner);
        }
        return;
    }
    print.add(object.revision());
    for (double v : {toDevice.xx, toDevice.yx, toDevice.xy, toDevice.yy, toDevice.x0, toDevice.y0, alpha})
        print.add(v);
    for (int v : {inner.left, inner.top, inner.right, inner.bottom})
        print.add(v);
    if (object.kind() == ObjectKind::Bitmap) {
        auto const& data = static_cast<Bitmap const&>(object).bitmapData();
        print.add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data.get())));
        if (data) {
            print.add(data->revision());
            print.add(data->disposed() ? 1 : 0);
        }
    }
    constexpr int MARGIN = 2;
    PixelRect rect {std::max(inner.left, static_cast<int>(std::floor(device.x)) - MARGIN),
        std::max(inner.top, static_cast<int>(std::floor(device.y)) - MARGIN),
        std::min(inner.right, static_cast<int>(std::ceil(device.right())) + MARGIN),
        std::min(inner.bottom, static_cast<int>(std::ceil(device.bottom())) + MARGIN)};
    Matrix linear = toDevice;
    linear.x0 = linear.y0 = 0;
    DrawPass framePass;
    bool const throughCache
        = object.kind() != ObjectKind::Bitmap && !object.mask() && needsOffscreen(framePass, object, alpha, {});
    // A changed text is laid out now rather than when drawn, so that what it damages is its
    // glyphs, not its whole box (a countdown's digit in a wide field).
    if (throughCache && object.kind() == ObjectKind::TextField) {
        framePass.blurs = listing.blurs;
        ensureCached(framePass, object, linear, {}, nullptr);
    }
    // On show, though maybe not drawn again this frame: its surfaces are in use for the budget.
    if (RenderCache* cache = object.renderCache()) {
        SurfaceBudget::drawn(cache->content);
        SurfaceBudget::drawn(cache->filters);
        // Drawn through cached pixels that stand: they tell where it draws better than its
        // bounds (a text's glyphs in a wide box, a shadow's faint margins).
        CachedSurface const& out = compositedOf(*cache, object, RenderOptions {});
        if (throughCache && out.matches(cacheKey(object, RenderOptions {}), linear) && out.maskRevision == 0) {
            int const x = static_cast<int>(std::round(toDevice.x0) + out.deviceRect.x);
            int const y = static_cast<int>(std::round(toDevice.y0) + out.deviceRect.y);
            constexpr int SLACK = 1; // the frame's transform may round the other way
            rect = PixelRect {x - SLACK, y - SLACK, x + static_cast<int>(out.deviceRect.width) + SLACK,
                y + static_cast<int>(out.deviceRect.height) + SLACK}
                       .intersected({inner.left, inner.top, inner.right, inner.bottom});
        }
    }
    listing.tracker.add(&object, print.value, rect);
    std::size_t const piece = listing.pieces++;
    RenderCache& marks = object.ensureRenderCache();
    marks.listedSerial = listing.serial;
    marks.listedPiece = piece;
    PixelRect const cover = opaqueCover(object, toDevice, alpha, inner);
    if (!cover.isEmpty())
        listing.occluders.push_back({&object, cover, piece});
}

} // namespace

Renderer::Renderer(int deviceScale, Rect viewport)
    : _scale(deviceScale)
    , _viewport(viewport)
{
    if (deviceScale < 1 || deviceScale > 3)
        throw std::invalid_argument("device scale must be 1, 2 or 3");
    if (viewport.isEmpty())
        throw std::invalid_argument("the viewport is empty");
    _frame = std::make_shared<BitmapData>(pixelWidth(), pixelHeight());
    _cr = cairo_create(_frame->surface());
    _frameImage = pixman::imageFor(_frame->surface());
    // The frame's context keeps the last font it drew with.
    FontContext::retain();
}

Renderer::~Renderer()
{
    dropUnderLayer();
    pixman::release(_frameImage);
    if (_cr)
        cairo_destroy(_cr);
    FontContext::release();
}

int Renderer::pixelWidth() const
{
    return static_cast<int>(std::ceil(_viewport.width * _scale));
}
int Renderer::pixelHeight() const
{
    return static_cast<int>(std::ceil(_viewport.height * _scale));
}

void Renderer::render(DisplayObject const& root)
{
    bool fresh = false;
    if (_frame->disposed()) {
        // Someone holding frameData() released its pixels: start a new frame surface.
        pixman::release(_frameImage);
        cairo_destroy(_cr);
        _frame = std::make_shared<BitmapData>(pixelWidth(), pixelHeight());
        _cr = cairo_create(_frame->surface());
        _frameImage = pixman::imageFor(_frame->surface());
        fresh = true;
    }
    Matrix const toDevice = Matrix::scaling(_scale, _scale) * Matrix::translation(-_viewport.x, -_viewport.y);
    _tracker.begin(pixelWidth(), pixelHeight());
    _occluders.clear();
    static std::uint64_t lastListing = 0; // across renderers: the marks are in the objects
    std::uint64_t const serial = ++lastListing;
    Listing<Occluder> listing {_tracker, _occluders, &_blurs, serial};
    listDrawn(listing, root, toDevice, 1.0, PixelClip {0, 0, pixelWidth(), pixelHeight()});
    _tracker.finish(fresh || !_damageTracking || &root != _lastRoot || _background != _lastBackground);
    _lastRoot = &root;
    _lastBackground = _background;
    _lastFull = _tracker.full();
    _damageRects = _tracker.rects();
    std::size_t const prefix = _tracker.unchangedPrefix();
    // Something the layer holds changed: it is drawn again (into the same pixels) once the frames
    // stay busy, or freed once they are quiet.
    if (_under && prefix < _underPieces)
        _underPieces = 0;
    std::int64_t damaged = 0;
    for (PixelRect const& area : _damageRects)
        damaged += area.area();
    std::int64_t const framePixels = std::int64_t(pixelWidth()) * pixelHeight();
    // A layer of the unchanged first objects pays when much is drawn again, frame after frame,
    // above more than a backdrop; it goes once the frames have been quiet for a while.
    bool const busy = prefix >= UNDER_LAYER_PIECES && damaged * UNDER_LAYER_SHARE >= framePixels;
    _busyFrames = busy ? _busyFrames + 1 : 0;
    _idleFrames = busy ? 0 : _idleFrames + 1;
    if (_under && _idleFrames > UNDER_LAYER_IDLE_FRAMES)
        dropUnderLayer();
    if (_damageRects.empty()) {
        SurfaceBudget::endFrame();
        return;
    }
    if (_under && !_under->surface)
        dropUnderLayer(); // the budget took it back
    if ((!_under || _underPieces == 0) && _busyFrames >= 2 && _damageTracking)
        startUnderLayer(prefix);
    bool const useUnder = _under && _under->surface && _under->image && _underPieces > 0;
    if (useUnder)
        SurfaceBudget::drawn(*_under);
    cairo_t* cr = _cr;
    cairo_surface_flush(_frame->surface());
    // A screen starts with an opaque backdrop over the whole frame; clearing beneath it would
    // cost a full frame of memory writes for nothing.
    bool const covered = coversFrame(root, toDevice, pixelWidth(), pixelHeight());
    for (PixelRect const& area : _damageRects) {
        // The last opaque rectangle over all of the area hides everything drawn before it.
        std::size_t drawFrom = 0;
        bool hidden = false;
        for (auto it = _occluders.rbegin(); it != _occluders.rend() && !hidden; ++it)
            if (it->rect.intersected(area) == area) {
                drawFrom = it->piece;
                hidden = true;
            }
        if (useUnder && drawFrom < _underPieces) {
            // What the first objects draw there comes from the layer; the rest is drawn over it.
            drawUnderLayer(root, area, serial);
            pixman::copyOver(_under->image, _frameImage, area.left, area.top, area.left, area.top,
                area.right - area.left, area.bottom - area.top);
            cairo_surface_mark_dirty_rectangle(
                _frame->surface(), area.left, area.top, area.right - area.left, area.bottom - area.top);
            drawFrom = _underPieces;
            hidden = true;
            if (drawFrom >= listing.pieces)
                continue; // nothing above the layer
        }
        cairo_save(cr);
        cairo_identity_matrix(cr);
        if (!_lastFull) {
            cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
            cairo_clip(cr);
        }
        if (!covered && !hidden)
            paintSolid(cr, _background);
        cairo_scale(cr, _scale, _scale);
        cairo_translate(cr, -_viewport.x, -_viewport.y);
        DrawPass pass;
        pass.blurs = &_blurs;
        pass.frameTarget = _frameImage;
        pass.frameSurface = _frame->surface();
        pass.listing = serial;
        pass.drawFrom = drawFrom;
        pass.deviceScale = _scale;
        if (!_lastFull)
            pass.pixelClip = {area.left, area.top, area.right, area.bottom};
        CullingScope const cullToFrame(pass, true, pixelWidth(), pixelHeight());
        drawTree(pass, cr, root, 1.0);
        cairo_restore(cr);
    }
    cairo_surface_mark_dirty(_frame->surface());
    SurfaceBudget::endFrame();
}

void Renderer::startUnderLayer(std::size_t pieces)
{
    // A layer given up because what it held changed keeps its pixels for the next one: a frame's
    // worth of fresh pages costs more than drawing it (at 3 px/pt, 26 MB of page faults).
    bool const reuse = _under && _under->surface && _under->image
        && cairo_image_surface_get_width(_under->surface) == pixelWidth()
        && cairo_image_surface_get_height(_under->surface) == pixelHeight();
    if (!reuse) {
        _under = std::make_unique<CachedSurface>();
        // Not cleared: every tile is painted with the background before it is used.
        _under->reset(SurfaceBudget::makeSurface(pixelWidth(), pixelHeight(), false));
        if (cairo_surface_status(_under->surface) != CAIRO_STATUS_SUCCESS) {
            _under.reset();
            _underPieces = 0;
            return;
        }
        _under->image = pixman::imageFor(_under->surface);
    } else {
        SurfaceBudget::drawn(*_under);
    }
    _underPieces = pieces;
    int const columns = (pixelWidth() + UNDER_TILE - 1) / UNDER_TILE;
    int const rows = (pixelHeight() + UNDER_TILE - 1) / UNDER_TILE;
    _underDrawn.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
}

void Renderer::drawUnderLayer(DisplayObject const& root, PixelRect const& area, std::uint64_t listing)
{
    int const columns = (pixelWidth() + UNDER_TILE - 1) / UNDER_TILE;
    int const left = std::max(0, area.left) / UNDER_TILE;
    int const right = std::min(columns, (std::min(area.right, pixelWidth()) + UNDER_TILE - 1) / UNDER_TILE);
    int const top = std::max(0, area.top) / UNDER_TILE;
    int const bottom = (std::min(area.bottom, pixelHeight()) + UNDER_TILE - 1) / UNDER_TILE;
    std::size_t drawFrom = 0;
    PixelRect const all {0, 0, pixelWidth(), pixelHeight()};
    for (auto it = _occluders.rbegin(); it != _occluders.rend() && drawFrom == 0; ++it)
        if (it->piece < _underPieces && it->rect == all)
            drawFrom = it->piece;
    cairo_t* cr = nullptr;
    for (int row = top; row < bottom; ++row) {
        // Each run of tiles of the row not drawn yet is drawn as one rectangle.
        for (int column = left; column < right;) {
            auto const tile = [&](int c) -> std::uint8_t& {
                return _underDrawn[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns)
                    + static_cast<std::size_t>(c)];
            };
            if (tile(column)) {
                ++column;
                continue;
            }
            int end = column;
            while (end < right && !tile(end))
                tile(end++) = 1;
            PixelRect const part
                = PixelRect {column * UNDER_TILE, row * UNDER_TILE, end * UNDER_TILE, (row + 1) * UNDER_TILE}
                      .intersected(all);
            column = end;
            if (!cr)
                cr = cairo_create(_under->surface);
            cairo_save(cr);
            cairo_rectangle(cr, part.left, part.top, part.right - part.left, part.bottom - part.top);
            cairo_clip(cr);
            paintSolid(cr, _background);
            cairo_scale(cr, _scale, _scale);
            cairo_translate(cr, -_viewport.x, -_viewport.y);
            {
                DrawPass pass;
                pass.blurs = &_blurs;
                pass.frameTarget = _under->image;
                pass.frameSurface = _under->surface;
                pass.listing = listing;
                pass.drawFrom = drawFrom;
                pass.drawUntil = _underPieces;
                pass.deviceScale = _scale;
                pass.pixelClip = {part.left, part.top, part.right, part.bottom};
                CullingScope const cullToFrame(pass, true, pixelWidth(), pixelHeight());
                drawTree(pass, cr, root, 1.0);
            }
            cairo_restore(cr);
        }
    }
    if (cr) {
        cairo_destroy(cr);
        cairo_surface_mark_dirty(_under->surface);
    }
}

void Renderer::dropUnderLayer()
{
    _under.reset();
    _underPieces = 0;
}

void Renderer::writePng(std::string const& path) const
{
    _frame->writePng(path);
}

std::shared_ptr<BitmapData> Renderer::renderToBitmap(
    DisplayObject const& object, Matrix const& transform, int pixelWidth, int pixelHeight, RenderOptions const& options)
{
    auto data = std::make_shared<BitmapData>(pixelWidth, pixelHeight);
    cairo_t* cr = cairo_create(data->surface());
    drawContentOnto(cr, object, transform, options, pixelWidth, pixelHeight);
    cairo_destroy(cr);
    data->markDirty();
    // Every App of a process draws the same pictures of its buttons and avatars.
    data->sharePixels();
    return data;
}

void Renderer::drawContentOnto(cairo_t* cr, DisplayObject const& object, Matrix const& transform,
    RenderOptions const& options, int pixelWidth, int pixelHeight)
{
    cairo_save(cr);
    transformBy(cr, transform);
    double alpha = 1;
    if (options.ownColorTransform && object.colorTransform().isAlphaOnly())
        alpha = std::clamp(object.colorTransform().alphaMultiplier, 0.0, 1.0);
    if (options.ownOpacity)
        alpha *= std::clamp(object.alpha(), 0.0, 1.0);
    if (alpha > 0) {
        DrawPass pass;
        CullingScope const cullToBitmap(pass, pixelWidth > 0 && pixelHeight > 0, pixelWidth, pixelHeight);
        drawOwn(pass, cr, object, alpha, options);
    }
    cairo_restore(cr);
}

void Renderer::drawObject(cairo_t* cr, DisplayObject const& object)
{
    DrawPass pass;
    CullingScope const noCulling(pass, false, 0, 0);
    drawTree(pass, cr, object, 1.0);
}

void Renderer::releaseCaches(DisplayObject const& root)
{
    root.dropRenderCache();
    if (auto const* container = dynamic_cast<Container const*>(&root))
        for (auto const& child : container->children())
            releaseCaches(*child);
    if (auto const* button = dynamic_cast<Button const*>(&root))
        for (DisplayObject const* picture : {button->upState(), button->overState(), button->downState()})
            if (picture)
                releaseCaches(*picture);
}

} // namespace vexlo
