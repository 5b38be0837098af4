#pragma once
// The owner of timers, delayed calls, frame subscriptions and late completions that belong to a
// span of time rather than to an object's whole life: one match, one visit of a screen, one
// network test. Everything made with it as owner (EventLoop::after/every/onFrame, a tween's
// delayedCall, a completion guarded by a handle to it) ends when the owner is destroyed or
// reset(): a late event of an earlier span never reaches a later one.
//
// An area keeps one owner per span it has, passes it instead of a raw `this`, and resets it
// where the span ends.
//
// NOTE: reset() cancels by making the old owner look dead: a cancelled timer stays counted by
// EventLoop::isActive until its time comes and it is dropped unrun.

#include "runtime/WeakHandle.h"

namespace vexlo {

class TimerOwner : public Trackable {
public:
    TimerOwner() = default;
    TimerOwner(TimerOwner const&) = delete;
    TimerOwner& operator=(TimerOwner const&) = delete;

    // Cancels everything owned so far; what is made afterwards belongs to the new span.
    void reset() { renewAliveToken(); }

    // A handle that turns null at the next reset() or at the owner's end: for completions the
    // loop does not run (network answers, tests of connectivity) to check before they act.
    WeakHandle<TimerOwner const> span() const { return this; }
};

} // namespace vexlo
