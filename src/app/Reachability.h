#pragma once
// Whether the network is reachable, and the change events the game reacts to. The desktop
// treats the network as reachable; the headless driver's `offline` and `online` switch it.
//
// Not for: testing a real connection (the connectivity test sends a request of its own).
// Only changes are reported; listeners may add or remove listeners while being called.

#include "runtime/ListenerList.h"

#include <functional>

namespace vexlo {

class Reachability {
public:
    using Listener = std::function<void(bool reachable)>;

    bool reachable() const { return _reachable; }
    ListenerId onChange(Listener listener)
    {
        ListenerId const id = _nextId++;
        _listeners.add(id, std::move(listener));
        return id;
    }
    bool remove(ListenerId id) { return _listeners.remove(id); }

    void setReachable(bool reachable)
    {
        if (reachable == _reachable)
            return;
        _reachable = reachable;
        _listeners.fire(reachable);
    }

private:
    ListenerList<bool> _listeners;
    ListenerId _nextId = 1;
    bool _reachable = true;
};

} // namespace vexlo
