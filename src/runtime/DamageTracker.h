#pragma once
// What changed on the frame since the last one: the renderer lists every object it would draw
// (in drawing order, each with a fingerprint of how it looks and where it lands in device
// pixels), and the tracker compares the list with the previous frame's. The pixels to draw again
// are where an object appeared, disappeared, moved or changed its looks (both where it was and
// where it is), merged into a few rectangles.
//
// Not for: deciding what an object looks like (the renderer fingerprints it), drawing.
//
// Traps: objects that swapped their drawing order cannot be told apart from the pixels they
// share, so any change of order among the objects of both frames asks for a full redraw. The
// lists are kept in vectors that only grow, so a steady frame allocates nothing.

#include <cstdint>
#include <vector>

namespace vexlo {

struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool isEmpty() const { return right <= left || bottom <= top; }
    std::int64_t area() const { return isEmpty() ? 0 : std::int64_t(right - left) * (bottom - top); }
    PixelRect united(PixelRect const& o) const;
    PixelRect intersected(PixelRect const& o) const;
    bool intersects(PixelRect const& o) const { return !intersected(o).isEmpty(); }
    bool operator==(PixelRect const&) const = default;
};

class DamageTracker {
public:
    // At most this many rectangles come out of finish().
    static constexpr std::size_t MAX_RECTS = 6;
    // Beyond this share of the frame, the whole frame is drawn (one pass costs less than several).
    static constexpr double FULL_SHARE = 0.6;

    // Starts listing a frame of the given pixel size.
    void begin(int width, int height);
    // One object drawn at `rect` (clipped to the frame by the tracker) looking like `state`.
    // `id` names the object across frames. The same state in a rectangle inside the last one is
    // the same pixels known more closely: no damage.
    void add(void const* id, std::uint64_t state, PixelRect rect);
    // Compares the list with the previous frame's and keeps it for the next. `full` when the
    // whole frame must be drawn (the first frame, a new size, `forceFull`, a change of order, or
    // damage over most of the frame); otherwise `rects` (possibly none) are what to draw.
    void finish(bool forceFull);
    bool full() const { return _full; }
    std::vector<PixelRect> const& rects() const { return _rects; }
    // How many objects at the start of the list are those of the last frame, in the same places
    // and looking the same (0 after reset() or a forced full frame): what they draw is unchanged.
    std::size_t unchangedPrefix() const { return _prefix; }

    // Forgets the previous frame: the next finish() is full.
    void reset() { _valid = false; }

private:
    struct Entry {
        void const* id;
        std::uint64_t state;
        PixelRect rect;
    };
    void damage(PixelRect const& rect);
    void merge();

    int _width = 0;
    int _height = 0;
    bool _valid = false;
    bool _full = true;
    std::size_t _prefix = 0;
    std::vector<Entry> _previous;
    std::vector<Entry> _current;
    // The previous entries sorted by id, each with its place in the previous list.
    std::vector<std::pair<void const*, std::size_t>> _byId;
    std::vector<char> _matched;
    std::vector<PixelRect> _rects;
};

} // namespace vexlo
