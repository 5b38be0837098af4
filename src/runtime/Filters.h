#pragma once
// Bitmap filters attached to display objects. The renderer draws them from the object's alpha
// mask, blurred; the blurred mask is cached, so a static object pays the blur once.
//
// Blur values are in the object's own points, like the other geometry; a filter therefore
// grows with the object's scale, and `scaleFilters`-style code multiplies blurX/blurY/distance.

#include "runtime/Geometry.h"

#include <cstdint>
#include <variant>
#include <vector>

namespace vexlo {

struct GlowFilter {
    std::uint32_t color = 0xFF0000;
    double alpha = 1;
    double blurX = 6;
    double blurY = 6;
    double strength = 2;
    bool inner = false;
    bool knockout = false;

    friend bool operator==(GlowFilter const&, GlowFilter const&) = default;
};

struct DropShadowFilter {
    double distance = 4;
    double angle = 45; // degrees, 0 = to the right, 90 = down
    std::uint32_t color = 0x000000;
    double alpha = 1;
    double blurX = 4;
    double blurY = 4;
    double strength = 1;

    friend bool operator==(DropShadowFilter const&, DropShadowFilter const&) = default;
};

using Filter = std::variant<GlowFilter, DropShadowFilter>;
using FilterList = std::vector<Filter>;

// How far the filters may draw outside the given rectangle (in the same space as the blur
// values): the union of the rectangle and every filter's extent.
Rect filterExtents(Rect const& bounds, FilterList const& filters);

} // namespace vexlo
