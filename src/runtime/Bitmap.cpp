/*
 * Answers size and hit questions from the pixel data's current width and height, and invalidates
 * the object when a setter changes what is shown.
 */
#include "runtime/Bitmap.h"

namespace vexlo {

Bitmap::Bitmap(std::shared_ptr<BitmapData> data)
    : DisplayObject(ObjectKind::Bitmap)
    , _data(std::move(data))
{
}

void Bitmap::setBitmapData(std::shared_ptr<BitmapData> data)
{
    _data = std::move(data);
    // Runs even when the same pointer is set again, unlike setSmoothing, which skips an unchanged
    // value.
    invalidate();
}

void Bitmap::setSmoothing(bool smoothing)
{
    if (_smoothing == smoothing)
        return;
    _smoothing = smoothing;
    invalidate();
}

void Bitmap::setPixelSnapping(PixelSnapping snapping)
{
    _snapping = snapping;
    invalidate();
}

Rect Bitmap::bounds() const
{
    if (!_data || _data->disposed())
        return {};
    return {0, 0, static_cast<double>(_data->width()), static_cast<double>(_data->height())};
}

bool Bitmap::hitsLocal(Point local) const
{
    return bounds().contains(local);
}

} // namespace vexlo
