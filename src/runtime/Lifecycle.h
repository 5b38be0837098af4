#pragma once
// Activate and deactivate events of the application: the window reports focus loss and
// minimising as deactivate, their return as activate; the headless driver's `background`
// does the same. Listeners run on the loop thread in the order added, and may add or
// remove listeners (also themselves) while being called: a listener added during an event
// first hears the next one.
//
// Only changes are reported: a second deactivate() while inactive does nothing, so focus
// loss followed by minimising is one event.

#include "runtime/ListenerList.h"
#include "runtime/WeakHandle.h"

#include <functional>

namespace vexlo {

class Lifecycle {
public:
    using Listener = std::function<void()>;

    ListenerId onActivate(Listener listener);
    ListenerId onActivate(Trackable const& owner, Listener listener);
    ListenerId onDeactivate(Listener listener);
    ListenerId onDeactivate(Trackable const& owner, Listener listener);
    // Removes an activate or deactivate listener; false when it was not registered.
    bool remove(ListenerId id);

    void activate();
    void deactivate();
    bool isActive() const { return _active; }

private:
    ListenerList<> _onActivate;
    ListenerList<> _onDeactivate;
    ListenerId _nextId = 1;
    bool _active = true;
};

} // namespace vexlo
