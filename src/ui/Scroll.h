#pragma once
// Drags a content object along one axis inside a masked window, with inertia after the release,
// optional paging and a soft settle back into [min, max]. The game's long lists (news, missions,
// shop, rankings, records, profile items) scroll with it.
//
// States: idle, dragging (press to release), inertial, settling. A press from inertial or
// settling goes straight to dragging. While dragging the content follows the pointer with no
// resistance at the bounds; after the release every frame damps the velocity by the slowdown
// rate (0.95 per frame at 60 fps, corrected for other frame rates) and moves the content; past a
// bound, or on the first frame inside them with paging on, it settles on a target at 10 % of the
// remaining gap per frame and snaps once the gap is under 1.
//
// On the desktop the mouse wheel and a touchpad scroll it too (a page a notch with paging on),
// and with paging on Page Up / Page Down page it (listenToKeys).
//
// Not for: what the list holds or how long it is (the screens set min and max), clipping other
// than through the content's mask.
//
// Traps:
// - The touch area, mask and content must outlive the Scroll or be handed back by dispose();
//   the Scroll keeps only weak handles, so a list torn down under it is harmless.
// - The Scroll is an object of its own only to receive frames; it need not be on the tree.
// - It does not enable the touch area itself: a list frame needs setMouseEnabled(true).

#include "runtime/Container.h"
#include "runtime/WeakHandle.h"

#include <cstdint>

namespace vexlo {

class KeyboardInput;

class Scroll : public Container {
public:
    static constexpr double SLOWDOWN_PER_FRAME = 0.95; // at 60 fps
    static constexpr double SETTLE_SHARE = 0.1; // of the gap, per frame at 60 fps
    static constexpr double SNAP_GAP = 1;
    static constexpr double STOP_SPEED = 0.1;
    // Points one wheel notch moves a free list.
    static constexpr double WHEEL_STEP = 60;

    enum class Motion { Idle, Dragging, Inertial, Settling };

    // Listens for presses on the touch area at once, frames come from `frames`. frameRate is
    // the game's target frame rate (60), scrollRatio multiplies pointer coordinates, a
    // pageLength above 0 snaps to pages of that length.
    Scroll(Stage& frames, DisplayObject& touchArea, DisplayObject* mask, DisplayObject& content, bool vertical,
        double min, double max, double frameRate, double scrollRatio, double pageLength = 0);
    ~Scroll() override;

    // Stops listening to every pointer event and frame and drops the drag state.
    void pause();
    // Listens for presses again; every ancestor of the touch area passes pointer events down.
    void resume();
    // Removes every listener and drops every reference; the Scroll is not used again.
    void dispose();
    // Page Up / Page Down page the list while it is resumed and its touch area shown (paging
    // lists only). The keyboard must outlive the Scroll or its dispose().
    void listenToKeys(KeyboardInput& keyboard);

    // The moving coordinate's range; max is the resting place of the first item.
    double min() const { return _min; }
    void setMin(double min) { _min = min; }
    double max() const { return _max; }
    void setMax(double max) { _max = max; }

    Motion motion() const { return _motion; }
    bool paused() const { return _paused; }
    double timeRate() const { return _timeRate; }
    double slowdownRate() const { return _slowdownRate; }
    double pageLength() const { return _pageLength; }
    Point velocity() const { return _velocity; }
    // Where settling goes.
    double target() const { return _vertical ? _target.y : _target.x; }

private:
    bool outsideMask(Point stagePoint) const;
    double coordinate() const;
    void setCoordinate(double value);
    void listenForPresses();
    void removePointerListeners();
    void removeDragListeners();
    void startFrames();
    void stopFrames();
    void press(Event& event);
    void move(Event& event);
    void release();
    void wheel(Event& event);
    void key(bool pageUp);
    void step();
    void inertialStep();
    void settlingStep();
    void settleOn(double target);
    void moveTo(double goal);
    double pageTarget(double from, double direction) const;
    bool touchAreaShown() const;

    Stage* _frames;
    WeakHandle<DisplayObject> _touchArea;
    WeakHandle<DisplayObject> _mask;
    WeakHandle<DisplayObject> _content;
    bool _vertical;
    double _min;
    double _max;
    double _timeRate;
    double _scrollRatio;
    double _slowdownRate;
    double _pageLength;

    Motion _motion = Motion::Idle;
    bool _paused = false;
    Point _velocity;
    Point _position;
    Point _previous;
    Point _target;
    Point _grab;

    HandlerId _pressHandler = 0;
    HandlerId _wheelHandler = 0;
    HandlerId _moveHandler = 0;
    HandlerId _releaseHandler = 0;
    HandlerId _rollOutHandler = 0;
    HandlerId _frameHandler = 0;
    KeyboardInput* _keyboard = nullptr;
    std::uint64_t _keyListener = 0;
};

} // namespace vexlo
