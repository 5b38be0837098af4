#include "runtime/PixmanCompositor.h"

#include <cairo.h>
#include <dlfcn.h>
#include <pixman.h>

namespace vexlo::pixman {

namespace {

struct Functions {
    decltype(&pixman_image_create_bits) createBits = nullptr;
    decltype(&pixman_image_create_solid_fill) createSolid = nullptr;
    decltype(&pixman_image_unref) unref = nullptr;
    decltype(&pixman_image_composite32) composite = nullptr;
    bool ok = false;
};

Functions const& functions()
{
    static Functions const f = [] {
        Functions r;
        r.createBits = reinterpret_cast<decltype(r.createBits)>(dlsym(RTLD_DEFAULT, "pixman_image_create_bits"));
        r.createSolid
            = reinterpret_cast<decltype(r.createSolid)>(dlsym(RTLD_DEFAULT, "pixman_image_create_solid_fill"));
        r.unref = reinterpret_cast<decltype(r.unref)>(dlsym(RTLD_DEFAULT, "pixman_image_unref"));
        r.composite = reinterpret_cast<decltype(r.composite)>(dlsym(RTLD_DEFAULT, "pixman_image_composite32"));
        r.ok = r.createBits && r.createSolid && r.unref && r.composite;
        return r;
    }();
    return f;
}

} // namespace

bool available()
{
    return functions().ok;
}

pixman_image_t* imageFor(cairo_surface_t* surface, bool opaque)
{
    if (!available() || !surface || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return nullptr;
    cairo_surface_flush(surface);
    return functions().createBits(opaque ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, cairo_image_surface_get_width(surface),
        cairo_image_surface_get_height(surface),
        reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface)),
        cairo_image_surface_get_stride(surface));
}

pixman_image_t* solidAlpha(double alpha)
{
    if (!available())
        return nullptr;
    auto const a = static_cast<std::uint16_t>(alpha * 65535.0 + 0.5);
    pixman_color_t const color {0, 0, 0, a};
    return functions().createSolid(&color);
}

void release(pixman_image_t* image)
{
    if (image && available())
        functions().unref(image);
}

void compositeOver(pixman_image_t* src, pixman_image_t* mask, pixman_image_t* dst, int srcX, int srcY, int dstX,
    int dstY, int width, int height)
{
    functions().composite(PIXMAN_OP_OVER, src, mask, dst, srcX, srcY, 0, 0, dstX, dstY, width, height);
}

bool isOpaque(cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    int const w = cairo_image_surface_get_width(surface);
    int const h = cairo_image_surface_get_height(surface);
    int const stride = cairo_image_surface_get_stride(surface);
    unsigned char const* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < h; ++y) {
        auto const* row = reinterpret_cast<std::uint32_t const*>(data + y * stride);
        for (int x = 0; x < w; ++x)
            if ((row[x] >> 24) != 0xFF)
                return false;
    }
    return true;
}

} // namespace vexlo::pixman
