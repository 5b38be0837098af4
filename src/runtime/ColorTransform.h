#pragma once
// A colour transform as 2D runtimes know it: each channel becomes channel * multiplier + offset,
// with offsets in 0..255 units and the result clamped. Applied to unpremultiplied colour.

#include <cstdint>

namespace vexlo {

struct ColorTransform {
    double redMultiplier = 1;
    double greenMultiplier = 1;
    double blueMultiplier = 1;
    double alphaMultiplier = 1;
    double redOffset = 0;
    double greenOffset = 0;
    double blueOffset = 0;
    double alphaOffset = 0;

    bool isIdentity() const
    {
        return redMultiplier == 1 && greenMultiplier == 1 && blueMultiplier == 1 && alphaMultiplier == 1
            && redOffset == 0 && greenOffset == 0 && blueOffset == 0 && alphaOffset == 0;
    }
    // Only the alpha multiplier differs from identity: drawable as plain opacity.
    bool isAlphaOnly() const
    {
        return redMultiplier == 1 && greenMultiplier == 1 && blueMultiplier == 1 && redOffset == 0 && greenOffset == 0
            && blueOffset == 0 && alphaOffset == 0;
    }
    // Sets every colour offset from 0xRRGGBB and the colour multipliers to 0 (a solid tint).
    void setColor(std::uint32_t rgb)
    {
        redMultiplier = greenMultiplier = blueMultiplier = 0;
        redOffset = (rgb >> 16) & 0xFF;
        greenOffset = (rgb >> 8) & 0xFF;
        blueOffset = rgb & 0xFF;
    }
    // this applied after inner.
    ColorTransform concat(ColorTransform const& inner) const
    {
        return {redMultiplier * inner.redMultiplier, greenMultiplier * inner.greenMultiplier,
            blueMultiplier * inner.blueMultiplier, alphaMultiplier * inner.alphaMultiplier,
            inner.redOffset * redMultiplier + redOffset, inner.greenOffset * greenMultiplier + greenOffset,
            inner.blueOffset * blueMultiplier + blueOffset, inner.alphaOffset * alphaMultiplier + alphaOffset};
    }

    friend bool operator==(ColorTransform const&, ColorTransform const&) = default;
};

} // namespace vexlo
