/*
 * Moves a content object along one axis from pointer, wheel and page key input, with _motion
 * deciding what each event and frame may do. A press takes hold of the content and stops the frame
 * handler; release() starts it again, and step() runs inertialStep() until the list stops or hands
 * over to settlingStep(). Wheel and keys skip the inertia and go through moveTo() to settleOn().
 * The frame handler is registered just while there is motion to run, and a zero handler id means
 * not registered throughout.
 */
#include "ui/Scroll.h"

#include "app/KeyboardInput.h"
#include "runtime/Stage.h"

#include <algorithm>
#include <cmath>

namespace vexlo {

namespace {

// Ancestors of a list pass pointer events down, so that a press reaches the list's frame or its
// buttons.
void passTouchesDown(DisplayObject& object)
{
    for (Container* parent = object.parent(); parent; parent = parent->parent())
        parent->setMouseChildren(true);
}

} // namespace

// _slowdownRate is computed from _timeRate, so _timeRate must stay declared before it in the
// class. At 30 frames per second the time rate is 0.5 and the damping 0.95 squared, 0.9025 per
// frame, which slows the list as much per second as 0.95 does at 60.
Scroll::Scroll(Stage& frames, DisplayObject& touchArea, DisplayObject* mask, DisplayObject& content, bool vertical,
    double min, double max, double frameRate, double scrollRatio, double pageLength)
    : _frames(&frames)
    , _touchArea(&touchArea)
    , _mask(mask)
    , _content(&content)
    , _vertical(vertical)
    , _min(min)
    , _max(max)
    , _timeRate(frameRate / 60)
    , _scrollRatio(scrollRatio)
    , _slowdownRate(std::pow(SLOWDOWN_PER_FRAME, 1 / _timeRate))
    , _pageLength(pageLength)
{
    if (mask)
        content.setMask(mask);
    listenForPresses();
    passTouchesDown(touchArea);
}

Scroll::~Scroll()
{
    dispose();
}

void Scroll::pause()
{
    _paused = true;
    removePointerListeners();
    stopFrames();
    _motion = Motion::Idle;
    _velocity = {};
}

void Scroll::resume()
{
    _paused = false;
    // The press and wheel handlers are added and removed together, so this one id speaks for both
    // and a repeated resume() adds no duplicates.
    if (!_pressHandler)
        listenForPresses();
    if (DisplayObject* area = _touchArea.get())
        passTouchesDown(*area);
}

void Scroll::dispose()
{
    // Must come before the handles are emptied, because the handlers are removed through
    // _touchArea. A second call finds nothing left to do, so the destructor may follow an explicit
    // dispose().
    pause();
    if (_keyboard)
        _keyboard->remove(_keyListener);
    _keyboard = nullptr;
    _touchArea = {};
    _mask = {};
    _content = {};
}

void Scroll::listenToKeys(KeyboardInput& keyboard)
{
    if (_keyboard)
        _keyboard->remove(_keyListener);
    _keyboard = &keyboard;
    _keyListener = keyboard.onKey([this](KeyInput const& input) {
        if (input.key == KeyCode::PageUp || input.key == KeyCode::PageDown)
            key(input.key == KeyCode::PageUp);
    });
}

bool Scroll::outsideMask(Point stagePoint) const
{
    DisplayObject const* mask = _mask.get();
    return mask && !mask->boundsIn(nullptr).contains(stagePoint);
}

double Scroll::coordinate() const
{
    DisplayObject const* content = _content.get();
    if (!content)
        return 0;
    return _vertical ? content->y() : content->x();
}

void Scroll::setCoordinate(double value)
{
    DisplayObject* content = _content.get();
    if (!content)
        return;
    if (_vertical)
        content->setY(value);
    else
        content->setX(value);
}

void Scroll::listenForPresses()
{
    DisplayObject* area = _touchArea.get();
    if (!area)
        return;
    _pressHandler = area->addHandler(EventType::Press, [this](Event& event) { press(event); });
    _wheelHandler = area->addHandler(EventType::Wheel, [this](Event& event) { wheel(event); });
}

void Scroll::removeDragListeners()
{
    DisplayObject* area = _touchArea.get();
    if (area) {
        area->removeHandler(_moveHandler);
        area->removeHandler(_releaseHandler);
        area->removeHandler(_rollOutHandler);
    }
    _moveHandler = _releaseHandler = _rollOutHandler = 0;
}

void Scroll::removePointerListeners()
{
    removeDragListeners();
    if (DisplayObject* area = _touchArea.get()) {
        area->removeHandler(_pressHandler);
        area->removeHandler(_wheelHandler);
    }
    _pressHandler = _wheelHandler = 0;
}

void Scroll::startFrames()
{
    if (!_frameHandler)
        _frameHandler = onFrame(*_frames, [this](Event&) { step(); });
}

void Scroll::stopFrames()
{
    if (_frameHandler)
        removeHandler(_frameHandler);
    _frameHandler = 0;
}

void Scroll::press(Event& event)
{
    DisplayObject* area = _touchArea.get();
    DisplayObject const* content = _content.get();
    if (!area || !content || outsideMask(event.stagePosition))
        return;
    stopFrames();
    _motion = Motion::Dragging;
    _velocity = {};
    _position = {content->x(), content->y()};
    _previous = _target = _position;
    // The grab is the offset between pointer and content, which keeps the content from jumping to
    // the pointer. With a ratio of 1, a press at y 300 on content at -100 stores 400; a move to
    // 280 then gives -120 and a velocity of -20.
    _grab = {event.stagePosition.x * _scrollRatio - _position.x, event.stagePosition.y * _scrollRatio - _position.y};

    removeDragListeners();
    _moveHandler = area->addHandler(EventType::Move, [this](Event& e) { move(e); });
    _releaseHandler = area->addHandler(EventType::Release, [this](Event&) { release(); });
    // The stage as the touch area hears the pointer leave the stage; anything else its roll-out.
    EventType const leave = area == _frames ? EventType::StageLeave : EventType::RollOut;
    _rollOutHandler = area->addHandler(leave, [this](Event&) { release(); });
}

void Scroll::move(Event& event)
{
    if (_motion != Motion::Dragging)
        return;
    if (outsideMask(event.stagePosition)) {
        release();
        return;
    }
    _position = {event.stagePosition.x * _scrollRatio - _grab.x, event.stagePosition.y * _scrollRatio - _grab.y};
    setCoordinate(_vertical ? _position.y : _position.x);
    _velocity = {_position.x - _previous.x, _position.y - _previous.y};
    _previous = _position;
}

void Scroll::release()
{
    removeDragListeners();
    if (_motion != Motion::Dragging)
        return;
    _motion = Motion::Inertial;
    startFrames();
}

void Scroll::wheel(Event& event)
{
    if (_motion == Motion::Dragging || outsideMask(event.stagePosition))
        return;
    double const notches = _vertical ? event.wheelDelta.y : event.wheelDelta.x;
    // A notch on the other axis is left to propagate, so another handler further up can use it.
    if (notches == 0)
        return;
    event.stopPropagation();
    // Successive notches add up on the way to the target rather than on where the list is.
    double const from = _motion == Motion::Settling ? target() : coordinate();
    // With max 0, a free list at -100 goes to -40 on one notch, and a second notch during the
    // settling aims at 20, clamped to 0. The lower bound is min(_min, _max) because std::clamp
    // needs its low end not above its high end.
    double const goal = _pageLength > 0 ? pageTarget(from, notches)
                                        : std::clamp(from + notches * WHEEL_STEP, std::min(_min, _max), _max);
    moveTo(goal);
}

void Scroll::moveTo(double goal)
{
    // A list already at the end it is sent to stays idle.
    if (_motion != Motion::Settling && goal == coordinate())
        return;
    _velocity = {};
    settleOn(goal);
}

void Scroll::key(bool pageUp)
{
    // pause() leaves the key listener registered, so the paused state has to be tested here.
    if (_paused || _pageLength <= 0 || _motion == Motion::Dragging || !touchAreaShown() || !_content)
        return;
    double const from = _motion == Motion::Settling ? target() : coordinate();
    moveTo(pageTarget(from, pageUp ? 1 : -1));
}

bool Scroll::touchAreaShown() const
{
    DisplayObject const* area = _touchArea.get();
    if (!area || !area->root() || !area->root()->visible())
        return false;
    for (DisplayObject const* o = area; o; o = o->parent())
        if (!o->visible())
            return false;
    return true;
}

// The page boundary next to `from` in the direction (> 0: towards max, the page above).
double Scroll::pageTarget(double from, double direction) const
{
    double const pages = (_max - from) / _pageLength;
    // A list resting on a boundary goes a whole page; one between two goes to the nearer one
    // in that direction.
    double const k = direction > 0 ? std::ceil(pages - 1e-9) - 1 : std::floor(pages + 1e-9) + 1;
    // With max 0 and pages of 400, a list at -900 has pages = 2.25: up gives k = 2 and -800, down
    // k = 3 and -1200. From rest at -800, up gives -400. The 1e-9 absorbs rounding, which could
    // otherwise make up choose the page the list is already on.
    return std::clamp(_max - _pageLength * k, std::min(_min, _max), _max);
}

void Scroll::settleOn(double target)
{
    if (_vertical)
        _target.y = target;
    else
        _target.x = target;
    _motion = Motion::Settling;
    startFrames();
}

void Scroll::step()
{
    if (!_content) {
        stopFrames();
        _motion = Motion::Idle;
        return;
    }
    if (_motion == Motion::Inertial)
        inertialStep();
    else if (_motion == Motion::Settling)
        settlingStep();
    else
        stopFrames();
}

void Scroll::inertialStep()
{
    _velocity = {_velocity.x * _slowdownRate, _velocity.y * _slowdownRate};
    double const speed = _vertical ? _velocity.y : _velocity.x;
    double const c = coordinate() + speed;
    setCoordinate(c);
    if (c > _max) {
        settleOn(_max);
    } else if (c < _min) {
        settleOn(_min);
    } else if (_pageLength > 0) {
        // The direction of travel picks the page, not the nearer boundary: with max 0 and pages of
        // 400, c = -900 gives k = 2, so the goal is -800, or -1200 when speed is negative. A
        // release without movement has speed 0 and takes the first.
        double const k = std::floor((_max - c) / _pageLength);
        double page = _max - _pageLength * k;
        if (speed < 0)
            page = _max - _pageLength * (k + 1);
        _velocity = {};
        settleOn(std::clamp(page, std::min(_min, _max), _max));
    } else if (std::hypot(_velocity.x, _velocity.y) < STOP_SPEED) {
        // The test covers both axes, so sideways pointer speed must die down too. From a speed of
        // 10 at 60 frames per second this takes 90 frames.
        _velocity = {};
        _motion = Motion::Idle;
        stopFrames();
    }
}

void Scroll::settlingStep()
{
    double const goal = target();
    double const c = coordinate();
    double const gap = goal - c;
    double const next = c + gap * SETTLE_SHARE / _timeRate;
    // Moving by a share of the gap never quite arrives, so the last stretch is a jump onto the
    // exact goal. From a gap of 100 at 60 frames per second, the steps leave 90, then 81, and so
    // on.
    if (std::abs(gap) < SNAP_GAP) {
        setCoordinate(goal);
        _motion = Motion::Idle;
        stopFrames();
    } else {
        setCoordinate(next);
    }
}

} // namespace vexlo
