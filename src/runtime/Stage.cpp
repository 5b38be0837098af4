#include "runtime/Stage.h"

#include "runtime/Button.h"
#include "runtime/TextField.h"
#include "runtime/Utf8.h"

namespace vexlo {

// Counts nested dispatches; the outermost one empties the graveyard on the way out.
struct Stage::DispatchScope {
    explicit DispatchScope(Stage& stage)
        : _stage(stage)
        , _alive(stage.aliveToken())
    {
        ++_stage._dispatchDepth;
    }
    ~DispatchScope()
    {
        if (_alive.expired())
            return;
        if (--_stage._dispatchDepth == 0) {
            // Destroying an object cannot start a dispatch, but be safe against a graveyard
            // that grows while it is being emptied.
            while (!_stage._graveyard.empty()) {
                auto dead = std::move(_stage._graveyard);
                _stage._graveyard.clear();
                dead.clear();
            }
        }
    }
    DispatchScope(DispatchScope const&) = delete;
    DispatchScope& operator=(DispatchScope const&) = delete;

private:
    Stage& _stage;
    std::weak_ptr<char> _alive;
};

Stage::Stage() = default;
Stage::~Stage() = default;

void Stage::addFrameListener(DisplayObject& object)
{
    auto& list = _frameListeners;
    for (auto const& h : list)
        if (h.get() == &object)
            return;
    list.emplace_back(&object);
}

void Stage::dispatchFrame()
{
    DispatchScope scope(*this);
    // By index over the live list, without a copy, so that a frame allocates nothing: listeners
    // added by a handler are appended and start next frame; dead ones are swept afterwards.
    auto& list = _frameListeners;
    std::size_t const count = list.size();
    for (std::size_t i = 0; i < count; ++i) {
        WeakHandle<DisplayObject> const handle = list[i];
        DisplayObject* object = handle.get();
        if (!object || !object->hasHandler(EventType::Frame))
            continue;
        Event event;
        event.type = EventType::Frame;
        event.target = object;
        event.currentTarget = object;
        object->handlers().dispatch(event, object->aliveToken());
    }
    std::erase_if(list, [](auto const& h) { return h.expired(); });
}

void Stage::dispose(std::unique_ptr<DisplayObject> object)
{
    if (!object)
        return;
    if (_dispatchDepth > 0)
        _graveyard.push_back(std::move(object));
    // else: destroyed here, at once.
}

bool Stage::insideMasks(DisplayObject const& object, Point stagePoint) const
{
    DisplayObject const* mask = object.mask();
    return !mask || mask->hitTestPoint(stagePoint);
}

DisplayObject* Stage::hitWalk(
    DisplayObject& object, Matrix const& toStage, Point stagePoint, DisplayObject* candidate, bool deeperAllowed)
{
    // A collapsed object (a scale of 0 on the way to or from a tween) covers no area.
    if (!object.visible() || object.isMask() || !toStage.isInvertible() || !insideMasks(object, stagePoint))
        return nullptr;
    // The deepest object so far that may become the target.
    if (deeperAllowed && object.mouseEnabled())
        candidate = &object;
    if (auto* container = dynamic_cast<Container*>(&object)) {
        bool const passDown = deeperAllowed && container->mouseChildren();
        auto const& children = container->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            DisplayObject& child = **it;
            Matrix const childToStage = toStage * child.localMatrix();
            if (auto* hit = hitWalk(child, childToStage, stagePoint, candidate, passDown))
                return hit;
        }
        return nullptr;
    }
    // A leaf (or a button, which takes touches as one piece).
    if (!object.hitsLocal(toStage.inverted().apply(stagePoint)))
        return nullptr;
    // Hit, but nothing on the path takes touches: fall through to what lies below.
    return candidate;
}

DisplayObject* Stage::hitTarget(Point stagePoint)
{
    auto const& kids = children();
    Matrix const toStage = localMatrix();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        DisplayObject& child = **it;
        if (auto* hit = hitWalk(child, toStage * child.localMatrix(), stagePoint, nullptr, mouseChildren()))
            return hit;
    }
    return this;
}

bool Stage::canTakeTouches(DisplayObject const& object) const
{
    if (object.root() != this || !object.mouseEnabled())
        return false;
    if (!object.visible())
        return false;
    for (Container const* up = object.parent(); up; up = up->parent()) {
        if (!up->visible() || !up->mouseChildren())
            return false;
    }
    return true;
}

void Stage::dispatch(
    DisplayObject& target, EventType type, Point position, int pointerId, bool bubbles, Point wheelDelta)
{
    // The path is fixed before any handler runs; weak handles make removals harmless.
    std::vector<WeakHandle<DisplayObject>> path;
    for (DisplayObject* o = &target; o; o = bubbles ? o->parent() : nullptr)
        path.emplace_back(o);
    Event event;
    event.type = type;
    event.target = &target;
    event.stagePosition = position;
    event.pointerId = pointerId;
    event.wheelDelta = wheelDelta;
    WeakHandle<DisplayObject> const targetHandle(&target);
    for (auto const& handle : path) {
        DisplayObject* current = handle.get();
        if (!current)
            continue;
        // A dead target is reported as null to the ancestors that still hear about it.
        event.target = targetHandle.get();
        event.currentTarget = current;
        current->handlers().dispatch(event, current->aliveToken());
        if (event.propagationStopped())
            break;
    }
}

void Stage::setButtonState(DisplayObject* object, bool pressedHere, bool over)
{
    auto* button = dynamic_cast<Button*>(object);
    if (!button)
        return;
    button->setState(pressedHere && over ? ButtonState::Down : over ? ButtonState::Over : ButtonState::Up);
}

void Stage::updateHover(DisplayObject* target, Point position, int pointerId)
{
    DisplayObject* const old = _hovered.get();
    if (old == target)
        return;
    // Who the pointer left: the old target and its ancestors that do not hold the new one.
    std::vector<WeakHandle<DisplayObject>> left;
    for (DisplayObject* o = old; o && o != this; o = o->parent()) {
        auto* asContainer = dynamic_cast<Container*>(o);
        if (target && (o == target || (asContainer && asContainer->contains(*target))))
            break;
        left.emplace_back(o);
    }
    std::vector<WeakHandle<DisplayObject>> entered;
    for (DisplayObject* o = target; o && o != this; o = o->parent()) {
        auto* asContainer = dynamic_cast<Container*>(o);
        if (old && (o == old || (asContainer && asContainer->contains(*old))))
            break;
        entered.emplace_back(o);
    }
    _hovered = WeakHandle<DisplayObject>(target);
    if (old)
        setButtonState(old, false, false);
    if (target)
        setButtonState(target, _pressed.get() == target, true);
    for (auto const& h : left)
        if (auto* o = h.get())
            dispatch(*o, EventType::RollOut, position, pointerId, false);
    for (auto it = entered.rbegin(); it != entered.rend(); ++it)
        if (auto* o = it->get())
            dispatch(*o, EventType::RollOver, position, pointerId, false);
}

void Stage::pointerDown(PointerInput const& input)
{
    // One pointer at a time: a second finger while the first is down is ignored until then.
    if (_activePointer && *_activePointer != input.pointerId)
        return;
    _activePointer = input.pointerId;
    DispatchScope scope(*this);
    WeakHandle<Stage> const self(this);
    _lastPointer = input.position;
    DisplayObject* target = hitTarget(input.position);
    updateHover(target, input.position, input.pointerId);
    if (!self)
        return;
    target = hitTarget(input.position); // hover handlers may have changed the tree
    _pressed = WeakHandle<DisplayObject>(target);
    setButtonState(target, true, true);
    // Focus follows presses: onto an editable field, off anything else.
    auto* field = dynamic_cast<TextField*>(target);
    setFocus(field && field->editable() ? field : nullptr);
    if (!self || !_pressed)
        return;
    dispatch(*target, EventType::Press, input.position, input.pointerId);
}

void Stage::pointerMove(PointerInput const& input)
{
    if (_activePointer && *_activePointer != input.pointerId)
        return;
    DispatchScope scope(*this);
    WeakHandle<Stage> const self(this);
    _lastPointer = input.position;
    DisplayObject* target = hitTarget(input.position);
    updateHover(target, input.position, input.pointerId);
    if (!self)
        return;
    if (DisplayObject* pressed = _pressed.get())
        setButtonState(pressed, true, _hovered.get() == pressed);
    target = hitTarget(input.position);
    dispatch(*target, EventType::Move, input.position, input.pointerId);
}

void Stage::pointerUp(PointerInput const& input)
{
    if (_activePointer && *_activePointer != input.pointerId)
        return; // the up of an ignored finger
    _activePointer.reset();
    DispatchScope scope(*this);
    WeakHandle<Stage> const self(this);
    _lastPointer = input.position;
    DisplayObject* target = hitTarget(input.position);
    updateHover(target, input.position, input.pointerId);
    if (!self)
        return;
    target = hitTarget(input.position);
    DisplayObject* const pressed = _pressed.get();
    _pressed = {};
    if (pressed)
        setButtonState(pressed, false, _hovered.get() == pressed);
    WeakHandle<DisplayObject> const targetHandle(target);
    dispatch(*target, EventType::Release, input.position, input.pointerId);
    // A tap needs the press and the release on the same object, which must still be there.
    if (self && pressed && targetHandle.get() == pressed && pressed->root() == this)
        dispatch(*pressed, EventType::Tap, input.position, input.pointerId);
}

void Stage::wheel(WheelInput const& input)
{
    DispatchScope scope(*this);
    DisplayObject* target = hitTarget(input.position);
    dispatch(*target, EventType::Wheel, input.position, 0, true, Point {input.dx, input.dy});
}

void Stage::pointerLeave()
{
    // The pointer's up may never arrive now (the window lost it): any pointer may press next.
    _activePointer.reset();
    DispatchScope scope(*this);
    WeakHandle<Stage> const self(this);
    Point const position = _lastPointer.value_or(Point {});
    updateHover(nullptr, position, 0);
    if (!self)
        return;
    if (DisplayObject* pressed = _pressed.get())
        setButtonState(pressed, true, false);
    dispatch(*this, EventType::StageLeave, position, 0, false);
}

TextField* Stage::focus() const
{
    return _focus.get();
}

void Stage::setFocus(TextField* field)
{
    if (field && (!field->editable() || field->root() != this))
        field = nullptr;
    TextField* const old = _focus.get();
    if (old == field)
        return;
    DispatchScope scope(*this);
    _focus = WeakHandle<TextField>(field);
    if (old) {
        old->setFocused(false);
        dispatch(*old, EventType::FocusOut, _lastPointer.value_or(Point {}), 0);
    }
    // A focus-out handler may have moved the focus elsewhere already.
    if (field && _focus.get() == field) {
        field->setFocused(true);
        dispatch(*field, EventType::FocusIn, _lastPointer.value_or(Point {}), 0);
    }
}

TextField* Stage::liveFocus()
{
    TextField* field = _focus.get();
    // A field taken off the stage or made static since it got the focus no longer types.
    if (field && (field->root() != this || !field->editable())) {
        field->setFocused(false);
        _focus = {};
        return nullptr;
    }
    return field;
}

void Stage::textInput(TextInput const& input)
{
    TextField* field = liveFocus();
    if (!field)
        return;
    DispatchScope scope(*this);
    if (field->insertText(input.utf8))
        dispatch(*field, EventType::Change, _lastPointer.value_or(Point {}), 0);
}

void Stage::textComposition(TextInput const& input)
{
    if (TextField* field = liveFocus())
        field->setComposition(input.utf8);
}

void Stage::keyDown(KeyInput const& input)
{
    TextField* field = liveFocus();
    if (!field)
        return;
    DispatchScope scope(*this);
    bool changed = false;
    switch (input.key) {
    case KeyCode::Backspace:
        changed = field->deleteBackward();
        break;
    case KeyCode::Delete:
        changed = field->deleteForward();
        break;
    case KeyCode::Left:
        field->moveCaretLeft();
        break;
    case KeyCode::Right:
        field->moveCaretRight();
        break;
    case KeyCode::Home:
        field->setCaretIndex(0);
        break;
    case KeyCode::End:
        field->setCaretIndex(field->text().size());
        break;
    case KeyCode::Enter:
        if (field->multiline()) {
            changed = field->insertText("\n");
        } else {
            dispatch(*field, EventType::Enter, _lastPointer.value_or(Point {}), 0);
            return;
        }
        break;
    case KeyCode::Escape:
    case KeyCode::Tab:
        setFocus(nullptr);
        return;
    case KeyCode::Up:
    case KeyCode::Down:
    case KeyCode::PageUp:
    case KeyCode::PageDown:
        break; // one-line fields: nothing to move to
    }
    if (changed)
        dispatch(*field, EventType::Change, _lastPointer.value_or(Point {}), 0);
}

} // namespace vexlo
