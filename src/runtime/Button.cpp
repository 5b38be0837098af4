/*
 * Holds up to four pictures and lets the one chosen by the state supply the bounds and drawn
 * extent, and the hit shape when there is no hit area. The four setters go through adopt, which
 * keeps one rule: a held picture has this button as its host, a replaced one has none.
 */
#include "runtime/Button.h"

namespace vexlo {

Button::Button()
    : DisplayObject(ObjectKind::Button)
{
}

Button::Button(std::unique_ptr<DisplayObject> up, std::unique_ptr<DisplayObject> down,
    std::unique_ptr<DisplayObject> over, std::unique_ptr<DisplayObject> hitArea)
    : Button()
{
    setUpState(std::move(up));
    setDownState(std::move(down));
    setOverState(std::move(over));
    setHitArea(std::move(hitArea));
}

Button::~Button()
{
    // Unhooks the pictures while the button is still whole; the members that own them are
    // destroyed only after this body.
    for (auto* slot : {&_up, &_over, &_down, &_hit})
        if (*slot)
            (*slot)->setHostInternal(nullptr);
}

std::unique_ptr<DisplayObject> Button::adopt(
    std::unique_ptr<DisplayObject>& slot, std::unique_ptr<DisplayObject> picture)
{
    // Checked before the slot changes, so a throw leaves the old picture in place.
    if (picture && (picture->parent() || picture->geometryParent()))
        throw std::invalid_argument("a button state must be a detached object");
    std::unique_ptr<DisplayObject> old = std::move(slot);
    if (old)
        old->setHostInternal(nullptr);
    slot = std::move(picture);
    if (slot)
        slot->setHostInternal(this);
    invalidate();
    return old;
}

std::unique_ptr<DisplayObject> Button::setUpState(std::unique_ptr<DisplayObject> p)
{
    return adopt(_up, std::move(p));
}
std::unique_ptr<DisplayObject> Button::setOverState(std::unique_ptr<DisplayObject> p)
{
    return adopt(_over, std::move(p));
}
std::unique_ptr<DisplayObject> Button::setDownState(std::unique_ptr<DisplayObject> p)
{
    return adopt(_down, std::move(p));
}
std::unique_ptr<DisplayObject> Button::setHitArea(std::unique_ptr<DisplayObject> p)
{
    return adopt(_hit, std::move(p));
}

void Button::setState(ButtonState state)
{
    if (_state == state)
        return;
    _state = state;
    invalidate();
}

DisplayObject* Button::currentPicture() const
{
    // A missing down picture falls back to up, not to over.
    switch (_state) {
    case ButtonState::Down:
        if (_down)
            return _down.get();
        break;
    case ButtonState::Over:
        if (_over)
            return _over.get();
        break;
    case ButtonState::Up:
        break;
    }
    return _up.get();
}

Rect Button::bounds() const
{
    DisplayObject const* picture = currentPicture();
    return picture ? picture->boundsInParent() : Rect {};
}

Rect Button::drawBounds() const
{
    DisplayObject const* picture = currentPicture();
    return filterExtents(picture ? picture->localMatrix().apply(picture->drawBounds()) : Rect {}, filters());
}

bool Button::hitsLocal(Point local) const
{
    DisplayObject const* area = _hit ? _hit.get() : currentPicture();
    if (!area)
        return false;
    Matrix const m = area->localMatrix();
    // Maps the point into the area's own space: for an area moved by (10, 5), (12, 9) is tested as
    // (2, 4). An area scaled to 0 has no inverse and is not hit.
    return m.isInvertible() && area->hitsLocal(m.inverted().apply(local));
}

} // namespace vexlo
