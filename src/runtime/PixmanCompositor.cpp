/*
 * Wraps cairo image surfaces as pixman images and composites blocks of them, either blending or
 * copying. Callers own the images made here and give them back through release.
 */
#include "runtime/PixmanCompositor.h"

#include <cairo.h>
#include <pixman.h>

namespace vexlo::pixman {

pixman_image_t* imageFor(cairo_surface_t* surface, bool opaque)
{
    // Both pixman formats below read 32-bit pixels, so other surface formats are refused with
    // null.
    if (!surface || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return nullptr;
    // Finishes cairo's pending drawing before pixman reads the memory directly.
    cairo_surface_flush(surface);
    return pixman_image_create_bits(opaque ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, cairo_image_surface_get_width(surface),
        cairo_image_surface_get_height(surface),
        reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface)),
        cairo_image_surface_get_stride(surface));
}

pixman_image_t* solidAlpha(double alpha)
{
    // Rounds to the nearest 16-bit step: 0.5 gives 32768. Alpha must lie in 0 to 1 to fit.
    auto const a = static_cast<std::uint16_t>(alpha * 65535.0 + 0.5);
    pixman_color_t const color {0, 0, 0, a};
    return pixman_image_create_solid_fill(&color);
}

void release(pixman_image_t* image)
{
    if (image)
        pixman_image_unref(image);
}

void compositeOver(pixman_image_t* src, pixman_image_t* mask, pixman_image_t* dst, int srcX, int srcY, int dstX,
    int dstY, int width, int height)
{
    // The mask is read from its own origin, whatever srcX and srcY are.
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, srcX, srcY, 0, 0, dstX, dstY, width, height);
}

void copyOver(pixman_image_t* src, pixman_image_t* dst, int srcX, int srcY, int dstX, int dstY, int width, int height)
{
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, srcX, srcY, 0, 0, dstX, dstY, width, height);
}

} // namespace vexlo::pixman
