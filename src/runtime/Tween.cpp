/*
 * Collects the steps, tracks and options of a tween job; nothing moves here. Each track-adding
 * call appends to the last step, so the order of the chained calls decides which step a track
 * belongs to. TweenEngine later reads the private fields, being a friend.
 */
#include "runtime/Tween.h"

#include <algorithm>
#include <utility>

namespace vexlo {

namespace {

double nonNegative(double seconds)
{
    // NaN fails the comparison too and becomes 0.
    return seconds >= 0 ? seconds : 0;
}

} // namespace

Tween::Tween(double seconds, Ease ease)
{
    then(seconds, ease);
}

Tween& Tween::then(double seconds, Ease ease)
{
    _steps.push_back(TweenStep {nonNegative(seconds), ease, {}});
    return *this;
}

TweenStep& Tween::currentStep()
{
    // Tracks added before any `then` land in a step of 0 seconds, so the first advance after the
    // delay puts them at their end values.
    if (_steps.empty())
        _steps.push_back(TweenStep {});
    return _steps.back();
}

Tween& Tween::to(WeakHandle<Tweenable> target, TweenProperty property, double to)
{
    // The 0 is a placeholder: fromCurrent makes the engine's resolve() overwrite it when the step
    // first begins.
    fromTo(std::move(target), property, 0, to);
    currentStep().tracks.back().fromCurrent = true;
    return *this;
}

Tween& Tween::fromTo(WeakHandle<Tweenable> target, TweenProperty property, double from, double to)
{
    TweenTrack track;
    track.kind = TweenTrack::Kind::Property;
    track.target = std::move(target);
    track.property = property;
    track.from = from;
    track.to = to;
    currentStep().tracks.push_back(std::move(track));
    return *this;
}

Tween& Tween::to(Trackable const& owner, double& number, double to)
{
    fromTo(owner, number, 0, to);
    currentStep().tracks.back().fromCurrent = true;
    return *this;
}

Tween& Tween::fromTo(Trackable const& owner, double& number, double from, double to)
{
    TweenTrack track;
    track.kind = TweenTrack::Kind::Number;
    // The engine checks this token before it writes through the pointer, so the number must live
    // at least as long as the owner.
    track.owner = owner.aliveToken();
    track.hasOwner = true;
    track.number = &number;
    track.from = from;
    track.to = to;
    currentStep().tracks.push_back(std::move(track));
    return *this;
}

Tween& Tween::fromTo(Trackable const& owner, std::function<void(double)> setter, double from, double to)
{
    TweenTrack track;
    track.kind = TweenTrack::Kind::Setter;
    track.owner = owner.aliveToken();
    track.hasOwner = true;
    track.setter = std::move(setter);
    track.from = from;
    track.to = to;
    currentStep().tracks.push_back(std::move(track));
    return *this;
}

Tween& Tween::fromTo(std::function<void(double)> setter, double from, double to)
{
    // hasOwner stays false, so isAlive() counts this track as live for the whole job.
    TweenTrack track;
    track.kind = TweenTrack::Kind::Setter;
    track.setter = std::move(setter);
    track.from = from;
    track.to = to;
    currentStep().tracks.push_back(std::move(track));
    return *this;
}

Tween& Tween::delay(double seconds)
{
    // A second call replaces the delay rather than adding to it.
    _delay = nonNegative(seconds);
    return *this;
}

Tween& Tween::repeat(int count)
{
    _repeat = count < 0 ? REPEAT_FOREVER : count;
    return *this;
}

Tween& Tween::yoyo(bool enabled)
{
    _yoyo = enabled;
    return *this;
}

Tween& Tween::owner(Trackable const& owner)
{
    _owner = owner.aliveToken();
    _hasOwner = true;
    return *this;
}

Tween& Tween::onComplete(std::function<void()> action)
{
    _onComplete = std::move(action);
    return *this;
}

} // namespace vexlo
