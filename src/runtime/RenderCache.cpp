/*
 * Swaps a cache entry's surface while keeping its pixman images and its budget entry in step.
 */
#include "runtime/RenderCache.h"

#include "runtime/PixmanCompositor.h"
#include "runtime/SurfaceBudget.h"

#include <cairo.h>

namespace vexlo {

void CachedSurface::dropImages()
{
    pixman::release(image);
    pixman::release(alphaMask);
    image = nullptr;
    alphaMask = nullptr;
    maskAlpha = -1;
    spans.clear();
}

void CachedSurface::reset(cairo_surface_t* newSurface)
{
    // The images point into the old surface's pixels, so they go before it is destroyed.
    dropImages();
    if (surface)
        cairo_surface_destroy(surface);
    surface = newSurface;
    revision = 0;
    if (surface)
        SurfaceBudget::added(*this,
            static_cast<std::size_t>(cairo_image_surface_get_stride(surface))
                * static_cast<std::size_t>(cairo_image_surface_get_height(surface)));
    else
        SurfaceBudget::removed(*this);
}

} // namespace vexlo
