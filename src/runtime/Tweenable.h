#pragma once
// What the tween engine needs of a thing whose numeric properties it animates. Display
// objects implement it; the engine holds its targets through weak handles, so a target
// destroyed mid-tween simply ends the job.

#include "runtime/WeakHandle.h"

namespace vexlo {

enum class TweenProperty { X, Y, Alpha, ScaleX, ScaleY, Width, Height, Rotation };

class Tweenable : public Trackable {
public:
    virtual double tweenValue(TweenProperty property) const = 0;
    virtual void setTweenValue(TweenProperty property, double value) = 0;
};

} // namespace vexlo
