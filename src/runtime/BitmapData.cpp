#include "runtime/BitmapData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include <cairo.h>

namespace vexlo {

namespace {
constexpr int MAX_SIDE = 16384;
std::uint64_t lastRevision = 0;

std::size_t surfaceBytes(cairo_surface_t* surface)
{
    return static_cast<std::size_t>(cairo_image_surface_get_stride(surface))
        * static_cast<std::size_t>(cairo_image_surface_get_height(surface));
}

bool sameLayout(cairo_surface_t* a, cairo_surface_t* b)
{
    return cairo_image_surface_get_format(a) == cairo_image_surface_get_format(b)
        && cairo_image_surface_get_width(a) == cairo_image_surface_get_width(b)
        && cairo_image_surface_get_height(a) == cairo_image_surface_get_height(b)
        && cairo_image_surface_get_stride(a) == cairo_image_surface_get_stride(b);
}

// The pictures offered for sharing, by a hash of their bytes. The pool holds one reference of
// every surface in it, so that none can be freed while a lookup (on any thread) looks at it; a
// surface whose only reference is the pool's is shown by nobody and goes at the next sweep,
// which runs whenever the pool has grown to twice what the last sweep left.
// NOTE: never destroyed, so that a BitmapData with static lifetime may still offer its pixels
// while the process exits.
class PixelPool {
public:
    static PixelPool& instance()
    {
        static PixelPool* const pool = new PixelPool;
        return *pool;
    }

    // The surface to hold in place of `surface`: an earlier one with the same bytes (referenced
    // for the caller), or `surface` itself, now in the pool.
    cairo_surface_t* share(cairo_surface_t* surface)
    {
        cairo_surface_flush(surface);
        std::size_t const bytes = surfaceBytes(surface);
        unsigned char const* data = cairo_image_surface_get_data(surface);
        std::size_t const key
            = std::hash<std::string_view> {}(std::string_view(reinterpret_cast<char const*>(data), bytes));
        std::lock_guard const lock(_mutex);
        auto const [from, to] = _surfaces.equal_range(key);
        for (auto it = from; it != to; ++it) {
            cairo_surface_t* const earlier = it->second;
            if (earlier == surface)
                return surface;
            if (sameLayout(earlier, surface) && std::memcmp(cairo_image_surface_get_data(earlier), data, bytes) == 0)
                return cairo_surface_reference(earlier);
        }
        _surfaces.emplace(key, cairo_surface_reference(surface));
        _bytes += bytes;
        if (_bytes > 2 * _bytesAfterSweep)
            sweep();
        return surface;
    }

    std::size_t bytes()
    {
        std::lock_guard const lock(_mutex);
        sweep();
        return _bytes;
    }

private:
    void sweep()
    {
        for (auto it = _surfaces.begin(); it != _surfaces.end();) {
            if (cairo_surface_get_reference_count(it->second) == 1) {
                _bytes -= surfaceBytes(it->second);
                cairo_surface_destroy(it->second);
                it = _surfaces.erase(it);
            } else {
                ++it;
            }
        }
        _bytesAfterSweep = std::max<std::size_t>(_bytes, MIN_SWEEP_BYTES);
    }

    static constexpr std::size_t MIN_SWEEP_BYTES = 4u << 20;
    std::mutex _mutex;
    std::unordered_multimap<std::size_t, cairo_surface_t*> _surfaces;
    std::size_t _bytes = 0;
    std::size_t _bytesAfterSweep = MIN_SWEEP_BYTES;
};
} // namespace

BitmapData::BitmapData(int width, int height)
    : _revision(++lastRevision)
{
    if (width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE)
        throw std::invalid_argument(
            "bitmap size " + std::to_string(width) + " x " + std::to_string(height) + " is out of range");
    _surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(_surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(_surface);
        _surface = nullptr;
        throw std::runtime_error(
            "cannot allocate a bitmap of " + std::to_string(width) + " x " + std::to_string(height));
    }
}

BitmapData::BitmapData(cairo_surface_t* surface)
    : _surface(surface)
    , _revision(++lastRevision)
{
}

BitmapData::~BitmapData()
{
    dispose();
}

std::shared_ptr<BitmapData> BitmapData::fromPng(std::string const& path)
{
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    cairo_status_t const status = cairo_surface_status(png);
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(png);
        throw std::runtime_error("cannot read PNG \"" + path + "\": " + cairo_status_to_string(status));
    }
    // Drawing and pixel access assume ARGB32; PNGs may come in as RGB24 or A8.
    if (cairo_image_surface_get_format(png) == CAIRO_FORMAT_ARGB32)
        return std::make_shared<BitmapData>(png);
    auto data = std::make_shared<BitmapData>(cairo_image_surface_get_width(png), cairo_image_surface_get_height(png));
    cairo_t* cr = cairo_create(data->surface());
    cairo_set_source_surface(cr, png, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(png);
    return data;
}

void BitmapData::writePng(std::string const& path) const
{
    if (!_surface)
        throw std::runtime_error("cannot write PNG \"" + path + "\": the bitmap was disposed");
    cairo_surface_flush(_surface);
    cairo_status_t const status = cairo_surface_write_to_png(_surface, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write PNG \"" + path + "\": " + cairo_status_to_string(status));
}

int BitmapData::width() const
{
    return _surface ? cairo_image_surface_get_width(_surface) : 0;
}
int BitmapData::height() const
{
    return _surface ? cairo_image_surface_get_height(_surface) : 0;
}

void BitmapData::dispose()
{
    if (_surface)
        cairo_surface_destroy(_surface);
    _surface = nullptr;
    _revision = ++lastRevision;
    _artworkValid = false;
    _redrawn.reset();
}

std::uint32_t BitmapData::pixel(int x, int y) const
{
    if (!_surface || x < 0 || y < 0 || x >= width() || y >= height())
        return 0;
    cairo_surface_flush(_surface);
    unsigned char const* row = cairo_image_surface_get_data(_surface) + y * cairo_image_surface_get_stride(_surface);
    std::uint32_t const p = reinterpret_cast<std::uint32_t const*>(row)[x];
    std::uint32_t const a = p >> 24;
    if (a == 0)
        return 0;
    auto const un = [&](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
    return (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
}

void BitmapData::fill(std::uint32_t argb)
{
    if (!_surface)
        return;
    ownPixels();
    cairo_t* cr = cairo_create(_surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
        ((argb >> 24) & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    markDirty();
}

void BitmapData::sharePixels()
{
    if (!_surface || cairo_image_surface_get_format(_surface) != CAIRO_FORMAT_ARGB32)
        return;
    cairo_surface_t* const held = PixelPool::instance().share(_surface);
    if (held != _surface) {
        cairo_surface_destroy(_surface);
        _surface = held;
        // The same pixels in other memory: what was made over the old memory is made again.
        _revision = ++lastRevision;
    }
}

bool BitmapData::sharesPixels() const
{
    // The pool's own reference is one of them.
    return _surface && cairo_surface_get_reference_count(_surface) > 2;
}

void BitmapData::ownPixels()
{
    // More than one reference: the pool's or another BitmapData's (a drawing holds one only while
    // it draws, never while pixels are written on the same thread).
    if (!_surface || cairo_surface_get_reference_count(_surface) == 1)
        return;
    cairo_surface_t* const own = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(_surface), cairo_image_surface_get_height(_surface));
    if (cairo_surface_status(own) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(own);
        throw std::runtime_error(
            "cannot allocate a copy of a bitmap of " + std::to_string(width()) + " x " + std::to_string(height()));
    }
    cairo_surface_flush(_surface);
    cairo_surface_flush(own);
    std::memcpy(cairo_image_surface_get_data(own), cairo_image_surface_get_data(_surface), surfaceBytes(_surface));
    cairo_surface_mark_dirty(own);
    cairo_surface_destroy(_surface);
    _surface = own;
    _revision = ++lastRevision;
}

std::size_t BitmapData::sharedPixelBytes()
{
    return PixelPool::instance().bytes();
}

void BitmapData::markDirty()
{
    if (_surface)
        cairo_surface_mark_dirty(_surface);
    _revision = ++lastRevision;
    // Kept until the pixels go (it may hold objects that are being dispatched to), but no longer
    // theirs.
    _artworkValid = false;
    _redrawn.reset();
}

void BitmapData::setArtwork(double resolution, std::shared_ptr<Artwork const> artwork)
{
    _resolution = resolution > 0 ? resolution : 1;
    _artwork = std::move(artwork);
    _artworkValid = _artwork != nullptr;
    _redrawn.reset();
}

BitmapData const& BitmapData::atResolution(double resolution) const
{
    if (!_artworkValid || !_surface || resolution <= 0 || std::abs(resolution - _resolution) < 1e-9)
        return *this;
    if (_redrawn && std::abs(_redrawn->_resolution - resolution) < 1e-9)
        return *_redrawn;
    double const factor = resolution / _resolution;
    int const w = static_cast<int>(std::ceil(width() * factor - 1e-6));
    int const h = static_cast<int>(std::ceil(height() * factor - 1e-6));
    if (w <= 0 || h <= 0 || w > MAX_SIDE || h > MAX_SIDE)
        return *this;
    auto redrawn = std::make_unique<BitmapData>(w, h);
    cairo_t* cr = cairo_create(redrawn->surface());
    cairo_scale(cr, factor, factor);
    (*_artwork)(cr);
    cairo_destroy(cr);
    redrawn->markDirty();
    redrawn->_resolution = resolution;
    _redrawn = std::move(redrawn);
    return *_redrawn;
}

} // namespace vexlo
