/*
 * Swaps a display object for a wrapper in the same slot and turns a press and what follows it into
 * either one callback or a cancelled tap. The press handler stays on while the button is resumed;
 * the move, release and roll-out handlers last from a press until release() or cancel() takes them
 * off. Both ends restore the normal look, with _pressed guarding against doing so twice. pause()
 * undoes a press in progress, and dispose() builds on it.
 */
#include "ui/ButtonOnScroll.h"

#include "runtime/Button.h"
#include "runtime/Stage.h"

#include <stdexcept>

namespace vexlo {

namespace {

void passTouchesDown(DisplayObject& object)
{
    for (Container* parent = object.parent(); parent; parent = parent->parent())
        parent->setMouseChildren(true);
}

// Destroys a removed object now, or at the end of the dispatch its stage is in.
void discard(Stage* stage, std::unique_ptr<DisplayObject> object)
{
    if (stage)
        stage->dispose(std::move(object));
}

} // namespace

ButtonOnScroll& ButtonOnScroll::wrap(DisplayObject& source, double threshold, Callback callback, Params params)
{
    Container* parent = source.parent();
    if (!parent)
        throw std::invalid_argument("ButtonOnScroll: " + source.path() + " has no parent");
    // Stage, index and name are read while the source is still attached, since removal cuts it off
    // from its parent.
    Stage* const stage = source.stage();
    int const index = parent->childIndex(source);
    std::string const name = source.name();
    auto wrapper = std::make_unique<ButtonOnScroll>(threshold, std::move(callback), std::move(params));
    wrapper->setPosition(source.x(), source.y());

    std::unique_ptr<DisplayObject> removed = parent->removeChild(source);
    if (auto* button = dynamic_cast<Button*>(removed.get())) {
        // The pictures are taken out first so that they do not go with the discarded button.
        std::unique_ptr<DisplayObject> up = button->setUpState(nullptr);
        std::unique_ptr<DisplayObject> down = button->setDownState(nullptr);
        if (up)
            wrapper->_up = &wrapper->addChild(std::move(up));
        if (down) {
            wrapper->_down = &wrapper->addChild(std::move(down));
            wrapper->_down->setVisible(false);
        }
        if (wrapper->_up)
            wrapper->_up->setVisible(true);
        discard(stage, std::move(removed));
    } else {
        removed->setPosition(0, 0);
        wrapper->_source = &wrapper->addChild(std::move(removed));
    }
    ButtonOnScroll& placed = static_cast<ButtonOnScroll&>(parent->addChildAt(std::move(wrapper), index));
    placed.setName(name);
    placed._home = {placed.x(), placed.y(), placed.width(), placed.height()};
    placed.resume();
    return placed;
}

ButtonOnScroll::ButtonOnScroll(double threshold, Callback callback, Params params)
    : _threshold(threshold)
    , _callback(std::move(callback))
    , _params(std::move(params))
{
    // The wrapper is the target of every touch on it, so that moving between its pictures is
    // no roll-out.
    setMouseChildren(false);
}

ButtonOnScroll::~ButtonOnScroll() = default;

void ButtonOnScroll::pause()
{
    if (_pressed)
        showNormal();
    _pressed = false;
    unlistenDrag();
    removeHandler(_pressHandler);
    // resume() takes a zero id to mean not listening, so it is cleared along with the handler.
    _pressHandler = 0;
}

void ButtonOnScroll::resume()
{
    setMouseEnabled(true);
    passTouchesDown(*this);
    if (!_pressHandler)
        listen();
}

void ButtonOnScroll::dispose()
{
    pause();
    _callback = nullptr;
    Stage* const stage = this->stage();
    for (DisplayObject* child : {_up, _down, _source})
        if (child)
            discard(stage, removeChild(*child));
    _up = _down = _source = nullptr;
    if (Container* parent = this->parent())
        discard(stage, parent->removeChild(*this)); // NOTE: this may be destroyed here
}

void ButtonOnScroll::listen()
{
    _pressHandler = addHandler(EventType::Press, [this](Event& event) { press(event); });
}

void ButtonOnScroll::unlistenDrag()
{
    removeHandler(_moveHandler);
    removeHandler(_releaseHandler);
    removeHandler(_rollOutHandler);
    _moveHandler = _releaseHandler = _rollOutHandler = 0;
}

void ButtonOnScroll::press(Event& event)
{
    _start = event.stagePosition;
    unlistenDrag();
    _moveHandler = addHandler(EventType::Move, [this](Event& e) { move(e); });
    _releaseHandler = addHandler(EventType::Release, [this](Event&) { release(); });
    _rollOutHandler = addHandler(EventType::RollOut, [this](Event&) { cancel(); });
    // A second press with no release in between must not enlarge again, or the scale would reach
    // 1.15 * 1.15 = 1.3225.
    if (!_pressed)
        showPressed();
    _pressed = true;
}

void ButtonOnScroll::move(Event& event)
{
    double const gapX = _start.x - event.stagePosition.x;
    double const gapY = _start.y - event.stagePosition.y;
    // Each axis is tested alone and the limit itself still counts as a tap: with a threshold of
    // 10, a travel of (10, 10) passes and (10.5, 0) cancels. Moving back does not revive the tap,
    // as cancel() has removed the drag handlers.
    if (gapX < -_threshold || gapX > _threshold || gapY < -_threshold || gapY > _threshold)
        cancel();
}

void ButtonOnScroll::cancel()
{
    unlistenDrag();
    if (_pressed)
        showNormal();
    _pressed = false;
}

void ButtonOnScroll::release()
{
    unlistenDrag();
    if (!_pressed)
        return;
    // The look and _pressed are settled before the callback, which may dispose of the button and
    // its pictures.
    showNormal();
    _pressed = false;
    // A copy: the callback may dispose of this button.
    if (Callback const callback = _callback)
        callback(_params);
}

void ButtonOnScroll::showPressed()
{
    if (_up || _down) {
        if (_down) {
            _down->setVisible(true);
            if (_up)
                _up->setVisible(false);
        }
        return;
    }
    // The size is read before scaling, and half the growth comes off the position: with its origin
    // at the left edge, a button 100 wide at x 50 becomes 115 wide at 42.5, centre still at 100.
    double const w = width();
    double const h = height();
    setX(x() - (w * PRESSED_SCALE - w) / 2);
    setY(y() - (h * PRESSED_SCALE - h) / 2);
    setScaleX(scaleX() * PRESSED_SCALE);
    setScaleY(scaleY() * PRESSED_SCALE);
}

void ButtonOnScroll::showNormal()
{
    if (_up || _down) {
        if (_up)
            _up->setVisible(true);
        if (_down)
            _down->setVisible(false);
        return;
    }
    // Absolute values are written back instead of dividing by 1.15, so repeated presses add up no
    // rounding error.
    setPosition(_home.x, _home.y);
    setWidth(_home.width);
    setHeight(_home.height);
}

} // namespace vexlo
