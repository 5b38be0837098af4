#pragma once
// The description of one tween job, built by chaining and handed to TweenEngine::start.
//
//   engine.start(Tween(0.5, Ease::QuarticIn)
//                    .fromTo(object, TweenProperty::Width, 4 * w, w)
//                    .fromTo(object, TweenProperty::Alpha, 0, 1)
//                    .onComplete(done));
//
// A job is a list of steps that run one after another; the tracks of one step run in
// parallel over the step's duration. `then` opens the next step; a step without tracks is
// a pause (a delayed call is one such step). `to` starts from the value the property has
// when its step first begins. repeat(n) plays the steps n more times (REPEAT_FOREVER: until
// aborted); with yoyo every other play runs backwards.
//
// Targets are held weakly: a track whose target is gone is skipped, and a job whose every
// target (or whose owner) is gone ends without its completion.
// Not for: time-critical rules (they use the event loop's timers and the clock).

#include "runtime/Easing.h"
#include "runtime/Tweenable.h"
#include "runtime/WeakHandle.h"

#include <functional>
#include <memory>
#include <vector>

namespace vexlo {

inline constexpr int REPEAT_FOREVER = -1;

// One value moving within a step.
struct TweenTrack {
    enum class Kind { Property, Number, Setter };
    Kind kind = Kind::Property;
    WeakHandle<Tweenable> target;
    TweenProperty property = TweenProperty::X;
    std::weak_ptr<char> owner; // Number and Setter
    bool hasOwner = false; // Number and Setter: owner is set
    double* number = nullptr;
    std::function<void(double)> setter;
    bool fromCurrent = false; // `to`: read the start value when the step first begins
    double from = 0;
    double to = 0;
};

struct TweenStep {
    double seconds = 0;
    Ease ease = Ease::Linear;
    std::vector<TweenTrack> tracks;
};

class Tween {
public:
    // A job that starts with a pause of nothing.
    Tween() = default;
    // A job whose first step lasts `seconds` (negative counts as 0).
    explicit Tween(double seconds, Ease ease = Ease::Linear);

    // Opens the next step.
    Tween& then(double seconds, Ease ease = Ease::Linear);

    Tween& to(WeakHandle<Tweenable> target, TweenProperty property, double to);
    Tween& fromTo(WeakHandle<Tweenable> target, TweenProperty property, double from, double to);
    // A plain number that lives as long as its owner.
    Tween& to(Trackable const& owner, double& number, double to);
    Tween& fromTo(Trackable const& owner, double& number, double from, double to);
    Tween& fromTo(Trackable const& owner, std::function<void(double)> setter, double from, double to);
    // A setter without an owner: it must stay valid for the whole job.
    Tween& fromTo(std::function<void(double)> setter, double from, double to);

    // Waits before the first play (not repeated).
    Tween& delay(double seconds);
    Tween& repeat(int count);
    Tween& yoyo(bool enabled = true);
    // The job ends silently once the owner is destroyed; killTweensOf(owner) ends it too.
    Tween& owner(Trackable const& owner);
    // Runs once when the job comes to its natural end or is finished by finishAll; not on
    // abort or kill.
    Tween& onComplete(std::function<void()> action);

    std::vector<TweenStep> const& steps() const { return _steps; }
    double delaySeconds() const { return _delay; }
    int repeatCount() const { return _repeat; }
    bool isYoyo() const { return _yoyo; }
    bool hasOwner() const { return _hasOwner; }

private:
    friend class TweenEngine;
    TweenStep& currentStep();

    std::vector<TweenStep> _steps;
    double _delay = 0;
    int _repeat = 0;
    bool _yoyo = false;
    bool _hasOwner = false;
    std::weak_ptr<char> _owner;
    std::function<void()> _onComplete;
};

} // namespace vexlo
