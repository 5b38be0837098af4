#pragma once
// Raw input value types (what the window or the headless driver hands the stage) and the events
// that display objects receive, with their per-object handler lists.
//
// Traps: a handler may remove or destroy any object, including the one it is attached to; the
// stage keeps weak handles along the dispatch path and defers destruction it is asked for
// (Container::destroyChild) to the end of the dispatch. A handler removed during a dispatch is
// not called afterwards in that dispatch; one added during a dispatch waits for the next.

#include "runtime/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

class DisplayObject;

// ---- raw input (stage coordinates, in points) ----

struct PointerInput {
    Point position;
    int pointerId = 0; // the mouse is 0; touches carry their finger ids
};

enum class KeyCode { Backspace, Delete, Left, Right, Up, Down, Home, End, PageUp, PageDown, Enter, Escape, Tab };

// The keys' names as scripts and logs write them ("Backspace", "PageUp", ...); keyFromName takes
// exactly these and nothing else.
char const* keyName(KeyCode key);
std::optional<KeyCode> keyFromName(std::string_view name);

struct KeyInput {
    KeyCode key = KeyCode::Enter;
};

// A mouse wheel or touchpad scroll over the stage point: dy > 0 scrolls the content down (as a
// finger dragging it downwards would, towards the top of a list), in notches of the wheel
// (a touchpad gives fractions).
struct WheelInput {
    Point position;
    double dx = 0;
    double dy = 0;
};

struct TextInput {
    std::string utf8; // may be invalid: the stage repairs it
};

// ---- events ----

enum class EventType {
    Press, // pointer went down on the object
    Release, // pointer went up over the object
    Tap, // press then release on the same object
    Move, // pointer moved over the object
    RollOver, // pointer came over the object
    RollOut, // pointer left the object (also when it left the stage)
    StageLeave, // pointer left the stage; sent to the stage only
    FocusIn, // an editable text field got the keyboard focus
    FocusOut, // ... lost it
    Change, // the user changed an editable text field's text
    Enter, // Enter in a single-line editable text field
    Frame, // once per frame, to every object that listens
    Wheel, // mouse wheel or touchpad scroll over the object (wheelDelta)
};

struct Event {
    EventType type = EventType::Press;
    DisplayObject* target = nullptr; // the object the event is about
    DisplayObject* currentTarget = nullptr; // the object whose handler runs now
    Point stagePosition; // pointer events: where, in stage points
    int pointerId = 0;
    Point wheelDelta; // Wheel: the notches scrolled (WheelInput's dx, dy)

    // Stops bubbling to further ancestors (the current object's other handlers still run).
    void stopPropagation() { _stopped = true; }
    bool propagationStopped() const { return _stopped; }

    // Where the pointer is in the current target's own coordinates.
    Point localPosition() const;

private:
    bool _stopped = false;
};

using HandlerId = std::uint64_t;
using EventHandler = std::function<void(Event&)>;

// One object's handlers, in the order they were added.
class HandlerList {
public:
    HandlerId add(EventType type, EventHandler handler);
    // True when the id was present.
    bool remove(HandlerId id);
    void removeAll(EventType type);
    void clear();
    bool has(EventType type) const;
    bool empty() const;
    // Calls the handlers of this type that exist now; safe against removal and addition
    // (and destruction of the owner, through `alive`) from inside a handler.
    void dispatch(Event& event, std::weak_ptr<char> const& alive);

private:
    struct Entry {
        HandlerId id;
        EventType type;
        std::shared_ptr<EventHandler> handler;
    };
    std::vector<Entry> _entries;
    // Ids count per list: a handler is only ever removed through the list that holds it.
    HandlerId _nextId = 1;
};

} // namespace vexlo
