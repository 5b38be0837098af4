#pragma once
// Where typed text and keys go: into the focused text field when there is one (the stage does
// the editing), otherwise to the listeners, so that a screen without a text field (the match
// keypad) can take digits, Enter, Backspace and Escape from the keyboard.
//
// Both the window and the headless driver's `type` feed it, so a script types exactly as a
// player does. Not for: editing rules (the stage and TextField hold those).
// Listeners run in the order added and may add or remove listeners while being called.

#include "runtime/Events.h"
#include "runtime/ListenerList.h"

#include <functional>

namespace vexlo {

class Stage;

class KeyboardInput {
public:
    explicit KeyboardInput(Stage& stage)
        : _stage(stage)
    {
    }

    void text(TextInput const& input);
    // What an input method is composing, shown in the focused field until it commits as text
    // (empty ends it). Without a focused field it goes nowhere.
    void composition(TextInput const& input);
    void key(KeyInput const& input);

    // Text and keys that no text field took.
    ListenerId onText(std::function<void(TextInput const&)> listener);
    ListenerId onKey(std::function<void(KeyInput const&)> listener);
    bool remove(ListenerId id);

private:
    Stage& _stage;
    ListenerList<TextInput const&> _text;
    ListenerList<KeyInput const&> _keys;
    ListenerId _nextId = 1;
};

} // namespace vexlo
