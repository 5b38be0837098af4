#pragma once
// The root of the display tree (640 x 1136 points) and the one place where raw input becomes
// events: it hit-tests pointer input, keeps the pressed and hovered objects, runs the tap,
// roll-out and stage-leave rules, moves the keyboard focus between editable text fields and
// feeds them text and keys, and sends frame events.
//
// Who is hit: the topmost drawn object under the point (visible, inside its masks; opacity
// does not matter, so a fully transparent cover still swallows touches). The target is the
// deepest object on that object's path that takes touches (mouseEnabled) and whose ancestors
// all pass touches to their children (mouseChildren). When no object on the path qualifies,
// the touch falls through to what lies below; when nothing qualifies, the stage is the target.
// Events then bubble from the target through its ancestors up to the stage.
//
// Traps: handlers may change or destroy the tree; the dispatch path is held by weak handles
// and Container::destroyChild is deferred until the outermost dispatch returns.

#include "runtime/Container.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

class TextField;
class Button;

class Stage : public Container {
public:
    static constexpr double WIDTH = 640;
    static constexpr double HEIGHT = 1136;

    Stage();
    ~Stage() override;

    double stageWidth() const { return WIDTH; }
    double stageHeight() const { return HEIGHT; }

    // ---- raw input ----
    // One pointer is followed at a time: while one is down, the others' downs, moves and ups are
    // ignored. An up without a down (pressed outside the window) is a release, never a tap.
    void pointerDown(PointerInput const& input);
    void pointerUp(PointerInput const& input);
    void pointerMove(PointerInput const& input);
    // The pointer left the stage (window lost the mouse, finger slid off the letterbox). Also
    // the call for a window that loses the focus mid-press: it frees the pointer rule above.
    void pointerLeave();
    // A wheel or touchpad scroll: a Wheel event to the object a press there would target,
    // bubbling up. It moves neither the pressed nor the hovered object.
    void wheel(WheelInput const& input);
    void textInput(TextInput const& input);
    // An input method's text under composition (SDL_TEXTEDITING); empty ends it.
    void textComposition(TextInput const& input);
    void keyDown(KeyInput const& input);

    // The object a pointer at this stage point would target (the stage itself when nothing
    // else qualifies).
    DisplayObject* hitTarget(Point stagePoint);
    // Whether the object itself could be the target somewhere: on this stage, visible with all
    // its ancestors, takes touches and every ancestor passes touches down.
    bool canTakeTouches(DisplayObject const& object) const;

    // ---- keyboard focus ----
    TextField* focus() const;
    // Null clears the focus. Only editable fields on this stage take it.
    void setFocus(TextField* field);

    // ---- frames ----
    // Sends a Frame event to every live object that listens with onFrame on this stage, in the
    // order they started listening, whether it is on this stage, another one or none (a detached
    // helper object still gets its frames). Objects that listen on another stage get none of
    // these: each App's loop drives its own stage. Allocates nothing.
    void dispatchFrame();

    // ---- lifetime ----
    // Destroys the object now, or at the end of the dispatch under way.
    void dispose(std::unique_ptr<DisplayObject> object);
    bool dispatching() const { return _dispatchDepth > 0; }

    // Registration of frame listeners (DisplayObject::onFrame calls it).
    void addFrameListener(DisplayObject& object);

    // Where the pointer was last seen, in stage points (none before the first input).
    std::optional<Point> lastPointer() const { return _lastPointer; }

private:
    struct DispatchScope;
    DisplayObject* hitWalk(
        DisplayObject& object, Matrix const& toStage, Point stagePoint, DisplayObject* candidate, bool deeperAllowed);
    bool insideMasks(DisplayObject const& object, Point stagePoint) const;
    void dispatch(DisplayObject& target, EventType type, Point position, int pointerId, bool bubbles = true,
        Point wheelDelta = {});
    void updateHover(DisplayObject* target, Point position, int pointerId);
    void setButtonState(DisplayObject* object, bool pressedHere, bool over);
    TextField* liveFocus();

    WeakHandle<DisplayObject> _pressed;
    WeakHandle<DisplayObject> _hovered;
    WeakHandle<TextField> _focus;
    std::optional<Point> _lastPointer;
    std::optional<int> _activePointer; // the pointer that is down, if any
    int _dispatchDepth = 0;
    std::vector<std::unique_ptr<DisplayObject>> _graveyard;
    std::vector<WeakHandle<DisplayObject>> _frameListeners;
};

} // namespace vexlo
