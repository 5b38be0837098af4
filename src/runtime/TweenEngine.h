#pragma once
// Runs every tween job and delayed call of the application. One engine per App, driven by
// the event loop's frames (attach) or by step(seconds) in tests.
//
// A step consumes time job by job: a job hands the rest of the frame on from one of its
// steps to the next, so a long frame finishes several steps and the result depends only
// on the total time. Stepping allocates nothing once the jobs exist.
//
// Re-entrancy (completions and setters may call back into the engine):
// - a job started during a step or during finishAll begins advancing at the next step;
// - a job aborted or killed during a step is not advanced further and runs no completion;
// - finishAll finishes the jobs that were running when it was called (each set to its
//   final values, then its completion); jobs their completions start keep running.
// pauseAll freezes every job, also ones started while paused, until resumeAll; paused
// time does not count.
//
// Not for: timing rules of the game (event loop timers compare against the clock).

#include "runtime/EventLoop.h"
#include "runtime/Tween.h"
#include "runtime/WeakHandle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vexlo {

class TweenEngine;

using TweenId = std::uint64_t;

// Refers to one job; harmless after the job ended or the engine is gone.
class TweenHandle {
public:
    TweenHandle() = default;

    bool isRunning() const;
    // Stops the job where it is, without its completion.
    void abort();
    TweenId id() const { return _id; }
    explicit operator bool() const { return isRunning(); }

private:
    friend class TweenEngine;
    TweenHandle(TweenEngine& engine, TweenId id);

    WeakHandle<TweenEngine> _engine;
    TweenId _id = 0;
};

class TweenEngine : public Trackable {
public:
    TweenEngine();
    ~TweenEngine() override;
    TweenEngine(TweenEngine const&) = delete;
    TweenEngine& operator=(TweenEngine const&) = delete;

    TweenHandle start(Tween tween);

    // Shorthands for a one-step job of one target.
    struct PropertyTo {
        TweenProperty property;
        double to;
    };
    struct PropertyFromTo {
        TweenProperty property;
        double from;
        double to;
    };
    TweenHandle to(WeakHandle<Tweenable> target, double seconds, std::vector<PropertyTo> const& values,
        Ease ease = Ease::Linear, std::function<void()> onComplete = {});
    TweenHandle fromTo(WeakHandle<Tweenable> target, double seconds, std::vector<PropertyFromTo> const& values,
        Ease ease = Ease::Linear, std::function<void()> onComplete = {});

    // A tween of nothing: runs the action after `seconds` of unpaused time, unless the owner (an
    // object, or a TimerOwner for a span of time) is destroyed or reset first.
    TweenHandle delayedCall(Trackable const& owner, double seconds, std::function<void()> action);

    bool isRunning(TweenId id) const;
    bool abort(TweenId id);
    // Ends, without completion, every job that animates the object or is owned by it.
    void killTweensOf(Trackable const* object);
    void finishAll();
    void pauseAll();
    void resumeAll();
    bool isPaused() const { return _paused; }

    // Advances every job by the given time (ignored while paused).
    void step(double seconds);
    // Steps on every frame of the loop until detached or destroyed.
    void attach(EventLoop& loop);
    void detach();

    std::size_t runningCount() const;

private:
    struct Job;

    void removeEnded();

    std::vector<std::unique_ptr<Job>> _jobs;
    std::vector<std::unique_ptr<Job>> _started; // started during a step
    TweenId _nextId = 1;
    bool _paused = false;
    int _stepping = 0;
    WeakHandle<EventLoop> _loop;
    EventId _frameSubscription = 0;
};

} // namespace vexlo
