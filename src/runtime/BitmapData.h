#pragma once
// Pixel data on a cairo ARGB32 (premultiplied) image surface, shared by every Bitmap that shows
// it (std::shared_ptr). Sizes are in pixels.
//
// Traps: `dispose` frees the pixels for every sharer at once; a disposed BitmapData reports
// 0 x 0 and draws nothing. Writing pixels through surface() needs cairo_surface_mark_dirty.

#include <cstdint>
#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace vexlo {

class BitmapData {
public:
    // A transparent surface; throws std::invalid_argument for sizes <= 0 or absurdly large.
    BitmapData(int width, int height);
    // Takes over one reference of an image surface.
    explicit BitmapData(cairo_surface_t* surface);
    ~BitmapData();
    BitmapData(BitmapData const&) = delete;
    BitmapData& operator=(BitmapData const&) = delete;

    // Throws std::runtime_error naming the path when the file is missing or not a PNG.
    static std::shared_ptr<BitmapData> fromPng(std::string const& path);
    // Throws std::runtime_error naming the path when it cannot be written.
    void writePng(std::string const& path) const;

    int width() const;
    int height() const;
    cairo_surface_t* surface() const { return _surface; }
    bool disposed() const { return _surface == nullptr; }
    void dispose();

    // 0xAARRGGBB, unpremultiplied; 0 outside.
    std::uint32_t pixel(int x, int y) const;
    void fill(std::uint32_t argb);

    // Changes with every change of the pixels made through this class; unique across all
    // bitmap data of the process, so a cache keyed by it never mistakes new pixels for old.
    std::uint64_t revision() const { return _revision; }
    void markDirty();

private:
    cairo_surface_t* _surface = nullptr;
    std::uint64_t _revision;
};

} // namespace vexlo
