#pragma once
// Shows a BitmapData (shared, never copied) at one pixel per point before its own scale; a
// pre-rendered object is a Bitmap at scale 1 / device scale.
//
// Pixel snapping: shown one pixel per device pixel (the usual pre-rendered picture), a bitmap
// lands on whole device pixels unless its snapping is Never, which draws it in between.
//
// Traps: an empty or disposed BitmapData gives empty bounds and is never hit.

#include "runtime/BitmapData.h"
#include "runtime/DisplayObject.h"

#include <memory>

namespace vexlo {

enum class PixelSnapping { Never, Auto, Always };

class Bitmap : public DisplayObject {
public:
    explicit Bitmap(std::shared_ptr<BitmapData> data = nullptr);

    std::shared_ptr<BitmapData> const& bitmapData() const { return _data; }
    void setBitmapData(std::shared_ptr<BitmapData> data);
    bool smoothing() const { return _smoothing; }
    void setSmoothing(bool smoothing);
    PixelSnapping pixelSnapping() const { return _snapping; }
    void setPixelSnapping(PixelSnapping snapping);

    Rect bounds() const override;
    bool hitsLocal(Point local) const override;

private:
    std::shared_ptr<BitmapData> _data;
    bool _smoothing = true;
    PixelSnapping _snapping = PixelSnapping::Auto;
};

} // namespace vexlo
