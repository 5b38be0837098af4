/*
 * Works out which pixels of a frame need drawing again by comparing two lists of drawn objects. A
 * frame runs begin, then add for each object in drawing order, then finish, which matches the new
 * list against the previous one by id and collects rectangles through damage. finish keeps the new
 * list for the next comparison, and merge reduces the rectangles or decides that a full redraw is
 * cheaper. A full redraw comes out as one rectangle covering the frame.
 */
#include "runtime/DamageTracker.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vexlo {

PixelRect PixelRect::united(PixelRect const& o) const
{
    // An empty operand is left out, or a default rectangle at 0,0 would stretch the union to the
    // frame's corner.
    if (isEmpty())
        return o;
    if (o.isEmpty())
        return *this;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
}

PixelRect PixelRect::intersected(PixelRect const& o) const
{
    // Rectangles that do not meet give right <= left or bottom <= top, which isEmpty reads as
    // empty.
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
}

void DamageTracker::begin(int width, int height)
{
    if (width != _width || height != _height)
        _valid = false;
    _width = width;
    _height = height;
    _current.clear();
}

void DamageTracker::add(void const* id, std::uint64_t state, PixelRect rect)
{
    rect = rect.intersected({0, 0, _width, _height});
    // An object wholly off the frame is not listed, so one that moves out counts as gone and
    // finish damages its old place.
    if (rect.isEmpty())
        return;
    _current.push_back({id, state, rect});
}

void DamageTracker::damage(PixelRect const& rect)
{
    if (!rect.isEmpty())
        _rects.push_back(rect);
}

void DamageTracker::finish(bool forceFull)
{
    _rects.clear();
    _full = forceFull || !_valid;
    _prefix = 0;
    // Compares by position and stops at the first difference. A full redraw decided further down,
    // for order or area, leaves this count as it is.
    if (!_full)
        while (_prefix < _current.size() && _prefix < _previous.size() && _current[_prefix].id == _previous[_prefix].id
            && _current[_prefix].state == _previous[_prefix].state
            && _current[_prefix].rect.intersected(_previous[_prefix].rect) == _current[_prefix].rect)
            ++_prefix;
    if (!_full) {
        _byId.clear();
        for (std::size_t i = 0; i < _previous.size(); ++i)
            _byId.emplace_back(_previous[i].id, i);
        std::sort(_byId.begin(), _byId.end());
        _matched.assign(_previous.size(), 0);
        std::size_t lastMatched = 0;
        bool anyMatched = false;
        for (Entry const& now : _current) {
            // Place 0 sorts before any other place for the same id, so the search lands on that
            // id's first entry.
            auto const found = std::lower_bound(_byId.begin(), _byId.end(), std::make_pair(now.id, std::size_t {0}));
            if (found == _byId.end() || found->first != now.id) {
                damage(now.rect);
                continue;
            }
            std::size_t const at = found->second;
            // Matches must move forward through the old list: old A B C and new A C B match places
            // 0, 2, 1, and 1 after 2 is a change of order. An id listed twice in the new frame
            // also ends here, as it finds the same entry again.
            if (anyMatched && at <= lastMatched) {
                _full = true; // drawn in another order
                break;
            }
            anyMatched = true;
            lastMatched = at;
            _matched[at] = 1;
            Entry const& before = _previous[at];
            // The same looks draw the same pixels: a rectangle now known more closely (inside the
            // old one) damages nothing.
            if (before.state != now.state || !(now.rect.intersected(before.rect) == now.rect)) {
                damage(before.rect);
                damage(now.rect);
            }
        }
        if (!_full)
            for (std::size_t i = 0; i < _previous.size(); ++i)
                if (!_matched[i])
                    damage(_previous[i].rect);
    }
    std::swap(_previous, _current);
    _valid = true;
    if (!_full)
        merge();
    if (_full)
        _rects.assign(1, PixelRect {0, 0, _width, _height});
}

void DamageTracker::merge()
{
    if (_rects.empty())
        return;
    // Many scattered pieces (confetti): one rectangle per horizontal band of the frame first.
    constexpr std::size_t BANDS = 16;
    if (_rects.size() > 4 * MAX_RECTS) {
        std::array<PixelRect, BANDS> bands {};
        // Rounded up so that the bands cover the frame: height 600 gives 38, and 16 * 38 is 608. A
        // rectangle from 30 to 80 then falls into bands 0, 1 and 2.
        int const bandHeight = (_height + int(BANDS) - 1) / int(BANDS);
        for (PixelRect const& r : _rects)
            for (int b = std::max(0, r.top / bandHeight); b < int(BANDS) && b * bandHeight < r.bottom; ++b)
                bands[std::size_t(b)]
                    = bands[std::size_t(b)].united(r.intersected({0, b * bandHeight, _width, (b + 1) * bandHeight}));
        _rects.clear();
        for (PixelRect const& band : bands)
            if (!band.isEmpty())
                _rects.push_back(band);
    }
    // Then the pair whose union adds the fewest pixels is merged, while they overlap or while
    // there are too many.
    for (;;) {
        std::size_t bestA = 0, bestB = 0;
        std::int64_t bestCost = std::numeric_limits<std::int64_t>::max();
        bool overlap = false;
        for (std::size_t a = 0; a < _rects.size(); ++a)
            for (std::size_t b = a + 1; b < _rects.size(); ++b) {
                bool const touching = _rects[a].intersects(_rects[b]);
                std::int64_t const cost = _rects[a].united(_rects[b]).area() - _rects[a].area() - _rects[b].area();
                // An overlapping pair beats one that does not overlap, whatever the cost;
                // otherwise the lower cost wins. Two 10 by 10 squares side by side cost 200 - 100
                // - 100 = 0.
                if ((touching && !overlap) || ((touching == overlap) && cost < bestCost)) {
                    overlap = overlap || touching;
                    bestCost = cost;
                    bestA = a;
                    bestB = b;
                }
            }
        if (bestCost == std::numeric_limits<std::int64_t>::max() || (!overlap && _rects.size() <= MAX_RECTS))
            break;
        _rects[bestA] = _rects[bestA].united(_rects[bestB]);
        // bestB is always above bestA, so the erase does not move the merged rectangle.
        _rects.erase(_rects.begin() + static_cast<std::ptrdiff_t>(bestB));
    }
    // No overlaps remain, so the sum counts each pixel once. On an 800 by 600 frame, more than
    // 288000 pixels means a full redraw.
    std::int64_t total = 0;
    for (PixelRect const& r : _rects)
        total += r.area();
    if (static_cast<double>(total) > FULL_SHARE * static_cast<double>(_width) * _height)
        _full = true;
}

} // namespace vexlo
