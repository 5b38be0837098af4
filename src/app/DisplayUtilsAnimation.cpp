// The standard animations: stamp, bounce and the two blink slots.

#include "app/DisplayUtils.h"

namespace vexlo {

namespace {
constexpr double STAMP_SECONDS = 0.5;
constexpr double STAMP_FACTOR = 4;
constexpr double BOUNCE_SECONDS = 0.5;
constexpr double BLINK_SECONDS = 1;
constexpr double BLINK_LOW_ALPHA = 0.25;
} // namespace

// Shrinks the object onto the place and size it has at the moment of the call, fading it in to
// full opacity. Calling it during another animation would take the halfway values as the final
// ones.
TweenHandle DisplayUtils::stamp(DisplayObject& object, std::function<void()> done)
{
    double const x = object.x();
    double const y = object.y();
    double const width = object.width();
    double const height = object.height();
    object.setVisible(true);
    WeakHandle<Tweenable> const target(&object);
    // With x = 50 and width 100, the tween starts at 50 - 3 * 100 / 2 = -100 with width 400. The
    // centre stays at 100 throughout.
    Tween tween(STAMP_SECONDS, Ease::QuarticIn);
    // From four times the size, centred on the object's own centre.
    tween.fromTo(target, TweenProperty::X, x - (STAMP_FACTOR - 1) * width / 2, x)
        .fromTo(target, TweenProperty::Y, y - (STAMP_FACTOR - 1) * height / 2, y)
        .fromTo(target, TweenProperty::Width, STAMP_FACTOR * width, width)
        .fromTo(target, TweenProperty::Height, STAMP_FACTOR * height, height)
        .fromTo(target, TweenProperty::Alpha, 0, 1);
    if (done)
        tween.onComplete(std::move(done));
    return _tweens.start(std::move(tween));
}

// Ends at the rectangle passed in, whatever the object's present one is. With x = 20, width 100
// and ratio 0.5, it starts at x = 45 with width 50, centred on 70 both times.
TweenHandle DisplayUtils::bounce(DisplayObject& object, double x, double y, double width, double height, double ratio)
{
    WeakHandle<Tweenable> const target(&object);
    double const fromWidth = ratio * width;
    double const fromHeight = ratio * height;
    Tween tween(BOUNCE_SECONDS, Ease::ElasticOut);
    tween.fromTo(target, TweenProperty::X, x + (width - fromWidth) / 2, x)
        .fromTo(target, TweenProperty::Y, y + (height - fromHeight) / 2, y)
        .fromTo(target, TweenProperty::Width, fromWidth, width)
        .fromTo(target, TweenProperty::Height, fromHeight, height);
    return _tweens.start(std::move(tween));
}

void DisplayUtils::startBlinkIn(BlinkSlot& slot, DisplayObject& object)
{
    // The previous object keeps whatever opacity it had reached.
    slot.job.abort();
    // Remembered apart from the tween so that stopBlinkIn can restore the opacity, and held weakly
    // because the object may be destroyed while it blinks.
    slot.target = WeakHandle<DisplayObject>(&object);
    Tween tween(BLINK_SECONDS, Ease::QuarticIn);
    // The repeat has no end of its own, so the handle kept in the slot is what stops it.
    tween.fromTo(WeakHandle<Tweenable>(&object), TweenProperty::Alpha, 1, BLINK_LOW_ALPHA).repeat(REPEAT_FOREVER);
    slot.job = _tweens.start(std::move(tween));
}

void DisplayUtils::stopBlinkIn(BlinkSlot& slot)
{
    // The tween must stop before the opacity is reset, or it could write its own value over the 1.
    slot.job.abort();
    if (DisplayObject* object = slot.target.get())
        object->setAlpha(1);
    // Clearing the slot means a second stop has no object left to change.
    slot.job = TweenHandle {};
    slot.target = WeakHandle<DisplayObject> {};
}

void DisplayUtils::startBlink(DisplayObject& object)
{
    startBlinkIn(_blinkJob, object);
}
void DisplayUtils::stopBlink()
{
    stopBlinkIn(_blinkJob);
}
// The second slot lets another object blink at the same time, as starting or stopping one slot
// does not touch the other.
void DisplayUtils::startBlink2(DisplayObject& object)
{
    startBlinkIn(_blinkJob2, object);
}
void DisplayUtils::stopBlink2()
{
    stopBlinkIn(_blinkJob2);
}

} // namespace vexlo
