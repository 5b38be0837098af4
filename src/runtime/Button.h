#pragma once
// A two-state button: a picture for normal (also used for hover unless one is given) and one
// for pressed, plus an optional hit area. The stage switches the shown state from the pointer;
// the button takes touches as one object (its pictures' parts are never targets).
//
// Traps: the states are owned by the button, not children of it, so path lookups do not reach
// inside them; use upState()/downState() to get at a label.

#include "runtime/DisplayObject.h"

#include <memory>

namespace vexlo {

enum class ButtonState { Up, Over, Down };

class Button : public DisplayObject {
public:
    Button();
    Button(std::unique_ptr<DisplayObject> up, std::unique_ptr<DisplayObject> down,
        std::unique_ptr<DisplayObject> over = nullptr, std::unique_ptr<DisplayObject> hitArea = nullptr);
    ~Button() override;

    DisplayObject* upState() const { return _up.get(); }
    DisplayObject* overState() const { return _over.get(); } // null: the up picture
    DisplayObject* downState() const { return _down.get(); } // null: the up picture
    DisplayObject* hitArea() const { return _hit.get(); } // null: the current picture
    // Each returns the picture it replaces.
    std::unique_ptr<DisplayObject> setUpState(std::unique_ptr<DisplayObject> picture);
    std::unique_ptr<DisplayObject> setOverState(std::unique_ptr<DisplayObject> picture);
    std::unique_ptr<DisplayObject> setDownState(std::unique_ptr<DisplayObject> picture);
    std::unique_ptr<DisplayObject> setHitArea(std::unique_ptr<DisplayObject> area);

    ButtonState state() const { return _state; }
    void setState(ButtonState state);
    // The picture shown for the current state.
    DisplayObject* currentPicture() const;

    Rect bounds() const override;
    Rect drawBounds() const override;
    bool hitsLocal(Point local) const override;

private:
    std::unique_ptr<DisplayObject> adopt(std::unique_ptr<DisplayObject>& slot, std::unique_ptr<DisplayObject> picture);

    std::unique_ptr<DisplayObject> _up;
    std::unique_ptr<DisplayObject> _over;
    std::unique_ptr<DisplayObject> _down;
    std::unique_ptr<DisplayObject> _hit;
    ButtonState _state = ButtonState::Up;
};

} // namespace vexlo
