/*
 * Sends keyboard input to the stage while a text field has focus and otherwise to the registered
 * listeners, deciding afresh on each call. Composition has no listeners and is dropped without
 * focus.
 */
#include "app/KeyboardInput.h"

#include "runtime/Stage.h"

namespace vexlo {

void KeyboardInput::text(TextInput const& input)
{
    if (_stage.focus())
        _stage.textInput(input);
    else
        _text.fire(input);
}

void KeyboardInput::composition(TextInput const& input)
{
    if (_stage.focus())
        _stage.textComposition(input);
}

void KeyboardInput::key(KeyInput const& input)
{
    if (_stage.focus())
        _stage.keyDown(input);
    else
        _keys.fire(input);
}

ListenerId KeyboardInput::onText(std::function<void(TextInput const&)> listener)
{
    ListenerId const id = _nextId++;
    _text.add(id, std::move(listener));
    return id;
}

ListenerId KeyboardInput::onKey(std::function<void(KeyInput const&)> listener)
{
    ListenerId const id = _nextId++;
    _keys.add(id, std::move(listener));
    return id;
}

bool KeyboardInput::remove(ListenerId id)
{
    // Both lists draw ids from one counter, so an id is in at most one of them.
    return _text.remove(id) || _keys.remove(id);
}

} // namespace vexlo
