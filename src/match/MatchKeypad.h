#pragma once
// The match screen's keypad `mc_buttons`: the entry slots, the digit, delete and enter keys,
// and the desktop keyboard's digits, Backspace and Enter that act as those keys.
//
// It holds the input rules (a digit once, enter shown once the number is complete) and hands
// the finished number to the match flow; what the number means is the flow's business.
//
// Traps:
// - Every key gets its handler through addMouseListener, which pre-renders the button: labels
//   that change (`tf_enter`) are sibling text fields, never parts of a button picture.
// - The keyboard listeners stay registered for the whole run and act only while the keypad is
//   on and the match screen is shown.

#include "app/GameArea.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Events.h"
#include "runtime/ListenerList.h"
#include "runtime/SceneBinder.h"
#include "runtime/TextField.h"

#include <array>
#include <string>

namespace vexlo {

class MatchKeypad : public GameArea {
public:
    using GameArea::GameArea;

    // Binds the keypad's objects of `mc_game` once, right after the screens are built.
    void bind(SceneBinder const& game);
    // Once, when the match screen is set up.
    void bindKeyboard();

    void add10KeyListeners(bool setupMode);
    void remove10KeyListeners();
    void inputNumber(Event& tap);
    void deleteNumber(Event* tap = nullptr);
    // The rule of a digit key, whether tapped or typed: fills the first empty slot unless the
    // digit is already entered.
    void inputDigit(char digit);
    // "" while a slot is empty; otherwise the entered digits.
    std::string enteredNumber() const;
    void clearSlots();
    void clearSlot(int slot);
    bool keypadOn() const { return _keypadOn; }
    // Slots 1 to 4, keys '0' to '9'; another index or key throws LookupError.
    TextField& slot(int index) const;
    Button& key(char digit) const;
    // The keypad's panel `mc_buttons`.
    void setVisible(bool shown);
    // The confirm key and its label.
    void showEnter(bool shown);

private:
    struct View {
        Bound<Container> game;
        Bound<Container> mc_buttons;
        // mc_buttons.tf_number1 ... tf_number4
        std::array<Bound<TextField>, 4> slots;
        // mc_buttons.btn_0 ... btn_9
        std::array<Bound<Button>, 10> keys;
        Bound<Button> btn_delete;
        Bound<Button> btn_enter;
        Bound<TextField> tf_enter;
        Bound<TextField> tf_itemAlert;
    };

    Container& game() const;
    void confirm(Event* tap);
    void onSlotFilled(int slot);
    int numberLength() const;

    bool _keypadOn = false;
    bool _setupMode = false;
    std::array<HandlerId, 10> _keyHandlers {};
    HandlerId _deleteHandler = 0;
    HandlerId _enterHandler = 0;
    ListenerId _typedDigits = 0;
    ListenerId _keys = 0;
    View _view;
};

} // namespace vexlo
