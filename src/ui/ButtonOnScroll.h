#pragma once
// A button inside a scroll list that fires only on a real tap: a press that travels more than
// the threshold (in stage points, on either axis) before the release is the start of a drag and
// calls nothing. It takes the place of its source in the parent, under the source's name, so
// that lookups by name find it.
//
// Built from a two-state Button it shows the source's up and down pictures (the source itself is
// dropped); built from any other object it wraps it and shows the press by enlarging it by 1.15
// about its centre, back to exactly its home rectangle afterwards.
//
// The tap calls the callback once with the whole params list as its one argument.
//
// Not for: scrolling (the list's Scroll does that, hearing the same press through bubbling).
//
// Traps: the wrapper passes no touches to its children (it is the target itself); dispose()
// takes it out of its parent, which destroys it.

#include "runtime/Container.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexlo {

class ButtonOnScroll : public Container {
public:
    using Params = std::vector<std::string>;
    using Callback = std::function<void(Params const&)>;
    static constexpr double PRESSED_SCALE = 1.15;

    // Replaces `source` in its parent (which must exist) and returns the wrapper there.
    static ButtonOnScroll& wrap(DisplayObject& source, double threshold, Callback callback, Params params = {});

    ButtonOnScroll(double threshold, Callback callback, Params params);
    ~ButtonOnScroll() override;

    // Ignores touches until resume().
    void pause();
    // Listens for presses again, takes touches, and every ancestor passes them down.
    void resume();
    // Removes every listener, the pictures or the wrapped source and the callback, and takes the
    // wrapper out of its parent (destroying it, at the end of a dispatch under way).
    void dispose();

    bool pressed() const { return _pressed; }
    Params const& callbackParams() const { return _params; }
    Rect homeRect() const { return _home; }
    DisplayObject* upState() const { return _up; }
    DisplayObject* downState() const { return _down; }

private:
    void listen();
    void unlistenDrag();
    void press(Event& event);
    void move(Event& event);
    void release();
    void cancel();
    void showPressed();
    void showNormal();

    double _threshold;
    Callback _callback;
    Params _params;
    DisplayObject* _up = nullptr;
    DisplayObject* _down = nullptr;
    DisplayObject* _source = nullptr; // the wrapped object (not a two-state button)
    Rect _home;
    Point _start;
    bool _pressed = false;
    HandlerId _pressHandler = 0;
    HandlerId _moveHandler = 0;
    HandlerId _releaseHandler = 0;
    HandlerId _rollOutHandler = 0;
};

} // namespace vexlo
