#pragma once
// Composites cached surfaces onto a frame with pixman, cairo's own pixel engine, through
// images made once per surface. cairo's paint wraps its source in a new pixman image on every
// call (two allocations per paint); going to pixman directly keeps a static frame free of
// allocations.
//
// Not for: clips other than rectangles, or transforms beyond whole-pixel moves (cairo does those).

#include <cstdint>

typedef struct _cairo_surface cairo_surface_t;
typedef union pixman_image pixman_image_t;

namespace vexlo::pixman {

// An image over the surface's pixels (the surface must outlive it).
// `opaque` marks pixels whose alpha is all 255, which lets pixman copy instead of blend.
pixman_image_t* imageFor(cairo_surface_t* surface, bool opaque = false);
pixman_image_t* solidAlpha(double alpha);
void release(pixman_image_t* image);
// dst OVER= src (times mask when given): the width x height block of src at (srcX, srcY) lands
// at (dstX, dstY) on dst.
void compositeOver(pixman_image_t* src, pixman_image_t* mask, pixman_image_t* dst, int srcX, int srcY, int dstX,
    int dstY, int width, int height);
// dst = src over the block (for opaque pixels, where over and copy agree).
void copyOver(pixman_image_t* src, pixman_image_t* dst, int srcX, int srcY, int dstX, int dstY, int width, int height);

} // namespace vexlo::pixman
