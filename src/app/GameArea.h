#pragma once
// The base of every game area: an object of the App that holds one subsystem's fields and
// operations and reaches the others through the App it was given. An area's constructor
// only remembers the App; everything that needs the screens or the save store happens in
// the operations the launch calls, in their order.
//
// Each area owns its timers and delayed calls through `_timers` (or an owner of its own for a
// shorter span), never through a raw `this`: none of them outlives the area, so an App that
// ends on a loop that goes on leaves nothing behind.

#include "runtime/TimerOwner.h"

namespace vexlo {

class App;

class GameArea {
public:
    explicit GameArea(App& app)
        : _app(app)
    {
    }
    GameArea(GameArea const&) = delete;
    GameArea& operator=(GameArea const&) = delete;

protected:
    ~GameArea() = default;
    App& _app;
    TimerOwner _timers;
};

} // namespace vexlo
