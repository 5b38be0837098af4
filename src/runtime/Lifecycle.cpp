/*
 * Turns activate and deactivate calls into listener callbacks, firing only when the state flips.
 * Both lists draw ids from one counter, so an id belongs to at most one of them and remove can try
 * each in turn.
 */
#include "runtime/Lifecycle.h"

#include <utility>

namespace vexlo {

ListenerId Lifecycle::onActivate(Listener listener)
{
    ListenerId const id = _nextId++;
    _onActivate.add(id, std::move(listener));
    return id;
}

ListenerId Lifecycle::onActivate(Trackable const& owner, Listener listener)
{
    ListenerId const id = _nextId++;
    _onActivate.add(id, owner, std::move(listener));
    return id;
}

ListenerId Lifecycle::onDeactivate(Listener listener)
{
    ListenerId const id = _nextId++;
    _onDeactivate.add(id, std::move(listener));
    return id;
}

ListenerId Lifecycle::onDeactivate(Trackable const& owner, Listener listener)
{
    ListenerId const id = _nextId++;
    _onDeactivate.add(id, owner, std::move(listener));
    return id;
}

bool Lifecycle::remove(ListenerId id)
{
    return _onActivate.remove(id) || _onDeactivate.remove(id);
}

void Lifecycle::activate()
{
    if (_active)
        return;
    // Set before firing, so listeners see the new state and a nested activate() returns at once.
    _active = true;
    _onActivate.fire();
}

void Lifecycle::deactivate()
{
    if (!_active)
        return;
    _active = false;
    _onDeactivate.fire();
}

} // namespace vexlo
