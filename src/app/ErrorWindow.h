#pragma once
// The window of a game that could not start (a broken scene file, for one): it shows why, in
// the phone-shaped window itself, until the player closes it. No dialog box: a phone has none
// that would not block, and the message must not depend on the assets that failed.
//
// Not for: errors of a running game (the error cover and the native alerts show those).
//
// Traps: it runs its own loop on the real clock; run() returns only when the window is closed
// or loop().quit() is called.

#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/Stage.h"
#include "runtime/TextField.h"
#include "runtime/TimerOwner.h"

#include <functional>
#include <string>

namespace vexlo {

class Window;

class ErrorWindow {
public:
    static constexpr char const* TITLE = "Vexlo could not start";

    explicit ErrorWindow(std::string const& message);

    // Opens the window and shows the message until it is closed; `shown` runs once, after the
    // message first reached the window. Throws std::runtime_error when no window can be made
    // (no display).
    void run(std::function<void(Window&)> shown = {});

    EventLoop& loop() { return _loop; }
    Stage& stage() { return _stage; }
    TextField const& messageField() const { return *_message; }

private:
    RealClock _clock;
    EventLoop _loop {_clock};
    Stage _stage;
    TimerOwner _timers;
    TextField* _message = nullptr;
};

} // namespace vexlo
