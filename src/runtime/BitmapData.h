#pragma once
// Pixel data on a cairo ARGB32 (premultiplied) image surface, shared by every Bitmap that shows
// it (std::shared_ptr). Sizes are in pixels.
//
// Pixels drawn from artwork (pre-rendered vector pictures) may carry that artwork and the
// resolution they were drawn at: a renderer of another device scale then draws the artwork again
// at its own scale (atResolution) instead of scaling the pixels through a filter.
//
// Pictures drawn alike share their pixel memory (sharePixels): every App of a process converts the
// same buttons and avatars to bitmaps, so one copy of each picture serves them all. The sharing is
// invisible: each BitmapData keeps its own revision, artwork and lifetime, and the first write
// through this class gives it pixels of its own again.
//
// Traps: `dispose` frees the pixels for every Bitmap that shows this BitmapData at once (never
// those of another BitmapData it shares its memory with); a disposed BitmapData reports 0 x 0
// and draws nothing. Writing pixels through surface() needs ownPixels() before and markDirty (or
// cairo_surface_mark_dirty and markDirty) after, which also drops the artwork: the pixels are no
// longer its drawing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _cairo cairo_t;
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

    // Holds the pixels of an earlier BitmapData of this process with the same size and the same
    // bytes, if one is alive, in place of its own (which are freed); otherwise offers its own to
    // the later ones. For pictures that are drawn once and then only shown. Safe from any thread.
    void sharePixels();
    // Whether another BitmapData holds the same pixel memory (shared, and not yet written).
    bool sharesPixels() const;
    // Copies shared pixels so that writing them through surface() changes this BitmapData alone.
    void ownPixels();
    // Bytes of shared pixel memory alive in the process, each picture counted once.
    static std::size_t sharedPixelBytes();

    // Changes with every change of the pixels made through this class, and when they move to
    // other memory (sharePixels, ownPixels); unique across all bitmap data of the process, so a
    // cache keyed by it never mistakes new pixels for old.
    std::uint64_t revision() const { return _revision; }
    void markDirty();

    // Draws the artwork in the pixel space of these pixels onto a cairo context (whose transform
    // maps that space to the pixels being drawn).
    using Artwork = std::function<void(cairo_t*)>;
    // These pixels are `artwork` drawn at `resolution` pixels a point.
    void setArtwork(double resolution, std::shared_ptr<Artwork const> artwork);
    bool hasArtwork() const { return _artworkValid; }
    double resolution() const { return _resolution; }
    // The artwork drawn at `resolution` pixels a point, made on first use and kept (these pixels
    // again when that is their own resolution or there is no artwork).
    BitmapData const& atResolution(double resolution) const;

private:
    cairo_surface_t* _surface = nullptr;
    std::uint64_t _revision;
    double _resolution = 1;
    std::shared_ptr<Artwork const> _artwork;
    bool _artworkValid = false;
    mutable std::unique_ptr<BitmapData> _redrawn;
};

} // namespace vexlo
