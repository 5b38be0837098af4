/*
 * Collects the digits of a secret or a guess from taps and from the desktop keyboard. The slots'
 * text is the only store of the number, with "-" for an empty slot, and a hidden digit key marks a
 * digit already used. Taps and typed characters meet in inputDigit, deletions in deleteNumber and
 * confirmations in confirm, so the same rules hold for both sources. add10KeyListeners opens the
 * input and picks where a confirmed number goes; remove10KeyListeners closes it. bind has to run
 * before anything touches the view.
 */
#include "match/MatchKeypad.h"

#include "app/App.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "match/MatchDisplayHelpers.h"
#include "match/MatchFlow.h"
#include "match/MatchScreen.h"

#include <cctype>

namespace vexlo {

void MatchKeypad::bind(SceneBinder const& game)
{
    _view.game = game.root();
    SceneBinder const buttons = game.under("mc_buttons");
    _view.mc_buttons = buttons.root();
    for (int index = 1; index <= 4; ++index)
        buttons.bind(_view.slots[index - 1], "tf_number" + std::to_string(index));
    for (int digit = 0; digit <= 9; ++digit)
        buttons.bind(_view.keys[digit], "btn_" + std::to_string(digit));
    buttons.bind(_view.btn_delete, "btn_delete");
    buttons.bind(_view.btn_enter, "btn_enter");
    buttons.bind(_view.tf_enter, "tf_enter");
    game.bind(_view.tf_itemAlert, "tf_itemAlert");
}

Container& MatchKeypad::game() const
{
    return *_view.game;
}

void MatchKeypad::setVisible(bool shown)
{
    _view.mc_buttons->setVisible(shown);
}

int MatchKeypad::numberLength() const
{
    return _app.matchFlow.state.numberLength();
}

// Slots count from 1 as in the scene names, so slot 1 is array element 0. The range check turns a
// bad index into a LookupError instead of a read outside the array.
TextField& MatchKeypad::slot(int index) const
{
    if (index < 1 || index > static_cast<int>(_view.slots.size()))
        throw LookupError("mc_game.mc_buttons: no slot " + std::to_string(index));
    return *_view.slots[static_cast<std::size_t>(index - 1)];
}

Button& MatchKeypad::key(char digit) const
{
    if (!std::isdigit(static_cast<unsigned char>(digit)))
        throw LookupError(std::string("mc_game.mc_buttons: no key \"") + digit + "\"");
    return *_view.keys[static_cast<std::size_t>(digit - '0')];
}

void MatchKeypad::bindKeyboard()
{
    // A second registration would handle each keystroke twice, so that one Backspace would delete
    // two digits.
    if (_keys != 0)
        return;
    _typedDigits = _app.keyboard.onText([this](TextInput const& input) {
        if (!_keypadOn || !game().visible() || _app.matchScreen.items.dialogOpen())
            return;
        // One text event can carry several characters: "12" fills two slots. The cast matters
        // because bytes of non-ASCII UTF-8 text may be negative as char, which isdigit does not
        // accept.
        for (char const c : input.utf8) {
            if (std::isdigit(static_cast<unsigned char>(c)))
                inputDigit(c);
        }
    });
    _keys = _app.keyboard.onKey([this](KeyInput const& input) {
        // An open item dialog takes the keys.
        if (!game().visible() || _app.matchScreen.items.dialogOpen())
            return;
        switch (input.key) {
        case KeyCode::Backspace:
            // No check of _keypadOn is needed here, since deleteNumber makes it itself.
            deleteNumber(nullptr);
            break;
        case KeyCode::Enter: {
            Button& enter = *_view.btn_enter;
            // The visible confirm key stands for a complete number, so Enter works under the same
            // condition as a tap on it.
            if (!_keypadOn || !enter.visible())
                return;
            // The flow gets an event shaped like a tap on the confirm key. It lives on the stack,
            // so it is valid only until confirm returns.
            Event event;
            event.type = EventType::Tap;
            event.target = event.currentTarget = &enter;
            confirm(&event);
            break;
        }
        default:
            break;
        }
    });
}

// All ten digit keys come back visible, but the slots keep their text. Clear them for a new entry,
// or a digit still standing in a slot could be entered a second time.
void MatchKeypad::add10KeyListeners(bool setupMode)
{
    DisplayUtils& utils = _app.displayUtils;
    _keypadOn = true;
    _setupMode = setupMode;
    for (int digit = 0; digit <= 9; ++digit) {
        Button& button = key(static_cast<char>('0' + digit));
        button.setVisible(true);
        listenTap(utils, button, _keyHandlers[digit], [this](Event& tap) { inputNumber(tap); });
    }
    Button& del = *_view.btn_delete;
    del.setVisible(true);
    listenTap(utils, del, _deleteHandler, [this](Event& tap) { deleteNumber(&tap); });
    listenTap(utils, *_view.btn_enter, _enterHandler, [this](Event& tap) { confirm(&tap); });
    _app.matchScreen.emotes.showEmoteButton();
    // Items can be used only during the moves of an item match, not while the secret is being set.
    if (!setupMode && _app.matchFlow.state._ruleMode == RuleMode::Item)
        _app.matchScreen.items.attachUseButtons();
}

// The slots are left alone, so enteredNumber still returns the number after the keypad is closed.
// The item buttons are detached in every mode, whether or not they were attached.
void MatchKeypad::remove10KeyListeners()
{
    DisplayUtils& utils = _app.displayUtils;
    _keypadOn = false;
    for (int digit = 0; digit <= 9; ++digit) {
        Button& button = key(static_cast<char>('0' + digit));
        button.setVisible(false);
        unlistenTap(utils, button, _keyHandlers[digit]);
    }
    Button& del = *_view.btn_delete;
    del.setVisible(false);
    unlistenTap(utils, del, _deleteHandler);
    Button& enter = *_view.btn_enter;
    enter.setVisible(false);
    _view.tf_enter->setVisible(false);
    unlistenTap(utils, enter, _enterHandler);
    _app.matchScreen.items.detachUseButtons();
}

void MatchKeypad::confirm(Event* tap)
{
    if (!_keypadOn)
        return;
    if (_setupMode)
        _app.matchFlow.fixInitNumbers(tap);
    else
        _app.matchFlow.enterNumbers(tap);
}

void MatchKeypad::inputNumber(Event& tap)
{
    DisplayObject const* keyObject = tap.currentTarget ? tap.currentTarget : tap.target;
    // Digit keys are named like "btn_7": five characters, the last one the digit. Longer names
    // such as "btn_enter" drop out here.
    if (!keyObject || keyObject->name().size() != 5)
        return;
    inputDigit(keyObject->name().back());
}

// The digit goes into the leftmost empty slot: with 5, -, - a 7 lands in slot 2 and its key
// disappears. When all slots in use are full nothing changes, and the key stays visible.
void MatchKeypad::inputDigit(char digit)
{
    if (!_keypadOn || !std::isdigit(static_cast<unsigned char>(digit)))
        return;
    Button& button = key(digit);
    // A digit can be entered once: its key stays hidden until the digit is deleted.
    if (!button.visible())
        return;
    int const length = numberLength();
    for (int index = 1; index <= length; ++index) {
        TextField& field = slot(index);
        if (field.text() != "-")
            continue;
        field.setText(std::string(1, digit));
        onSlotFilled(index);
        _app.sound.playSE(SoundEffects::_clickSE);
        button.setVisible(false);
        return;
    }
}

void MatchKeypad::showEnter(bool shown)
{
    _view.btn_enter->setVisible(shown);
    _view.tf_enter->setVisible(shown);
}

// Decides whether the number can be confirmed, from the slot just filled. Slot 3 completes it
// except in the four-digit mode, where only slot 4 does. In item mode the alert replaces the
// confirm key while fewer than two items are chosen; used items count too, so one selected and one
// used are enough.
void MatchKeypad::onSlotFilled(int index)
{
    MatchState const& state = _app.matchFlow.state;
    TextField& alert = *_view.tf_itemAlert;
    if (index == 3) {
        std::size_t const items = state._selectedItems1.size() + state._usedItems1.size();
        if (state._ruleMode == RuleMode::Item && items < 2) {
            alert.setVisible(true);
        } else if (state._ruleMode != RuleMode::Four) {
            alert.setVisible(false);
            showEnter(true);
        }
    } else if (index == 4) {
        alert.setVisible(false);
        showEnter(true);
    }
}

// Clears the rightmost filled slot and gives its key back: 5, 7, - becomes 5, -, - and key 7 shows
// again.
void MatchKeypad::deleteNumber(Event*)
{
    if (!_keypadOn)
        return;
    for (int index = numberLength(); index >= 1; --index) {
        TextField& field = slot(index);
        if (field.text() == "-")
            continue;
        // An empty text counts as filled here. The '\0' then fails the digit test below, so key is
        // not called with a character it would throw on.
        char const digit = field.text().empty() ? '\0' : field.text()[0];
        field.setText("-");
        // Losing slot 3 or 4 leaves the number incomplete in either length. In a four-digit number
        // the key is already hidden when slot 3 goes, and hiding it again does no harm.
        if (index >= 3)
            showEnter(false);
        _app.sound.playSE(SoundEffects::_clickSE);
        if (std::isdigit(static_cast<unsigned char>(digit)))
            key(digit).setVisible(true);
        return;
    }
}

// The digits are joined as text, so a leading zero survives: 0, 1, 2 gives "012".
std::string MatchKeypad::enteredNumber() const
{
    std::string number;
    for (int index = 1; index <= numberLength(); ++index) {
        std::string const& text = slot(index).text();
        if (text == "-" || text.empty())
            return "";
        number += text;
    }
    return number;
}

// Clears all four slots whatever the number length, but neither brings back hidden digit keys nor
// hides the confirm key.
void MatchKeypad::clearSlots()
{
    for (int index = 1; index <= 4; ++index)
        clearSlot(index);
}

void MatchKeypad::clearSlot(int index)
{
    slot(index).setText("-");
}

} // namespace vexlo
