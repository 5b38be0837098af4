#include "runtime/RenderCache.h"

#include <cairo.h>

namespace vexlo {

void CachedSurface::reset(cairo_surface_t* newSurface)
{
    if (surface)
        cairo_surface_destroy(surface);
    surface = newSurface;
    revision = 0;
}

} // namespace vexlo
