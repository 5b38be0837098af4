/*
 * Computes the area a filtered object can cover, growing a rectangle by each outer glow and shadow
 * in turn.
 */
#include "runtime/Filters.h"

#include <cmath>

namespace vexlo {

Rect filterExtents(Rect const& bounds, FilterList const& filters)
{
    if (bounds.isEmpty())
        return bounds;
    Rect result = bounds;
    for (auto const& filter : filters) {
        if (auto const* glow = std::get_if<GlowFilter>(&filter)) {
            // Extents start from the original bounds, not the running result, so filters do not
            // add up.
            if (!glow->inner)
                result = result.united(bounds.grown(std::abs(glow->blurX), std::abs(glow->blurY)));
        } else if (auto const* shadow = std::get_if<DropShadowFilter>(&filter)) {
            double const a = shadow->angle * M_PI / 180.0;
            Rect moved = bounds.grown(std::abs(shadow->blurX), std::abs(shadow->blurY));
            // With the defaults, a 0 to 10 span becomes -4 to 14, then moves by about 2.83 to
            // -1.17 to 16.83.
            moved.x += std::cos(a) * shadow->distance;
            moved.y += std::sin(a) * shadow->distance;
            result = result.united(moved);
        }
    }
    return result;
}

} // namespace vexlo
