#pragma once
// The match screen `mc_game`: its reset per game mode, the keypad, the cards, the sliding
// boards, the two message lines, the emotes and the layout for three or four digits.
//
// It draws what the match flow's MatchState holds (secrets, boards) and turns taps and typed
// keys into calls on the flow; it decides nothing about the match.
//
// Traps:
// - The named objects are resolved on first use (the screens are built by the launch); a
//   missing or wrongly typed name throws LookupError then, naming the path.
// - Every keypad button gets its handler through addMouseListener, which pre-renders the
//   button: labels that change (`tf_enter`, `tf_back`, ...) are sibling text fields, never
//   parts of a button picture.
// - The keyboard listeners stay registered for the whole run and act only while the keypad
//   is on (digits, Backspace, Enter) or the back button is attached (Escape).

#include "app/GameArea.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Events.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"
#include "runtime/TweenEngine.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vexlo {

class MatchScreen : public GameArea {
public:
    static constexpr std::uint32_t ALL_HIT_COLOR = 0xFF0000;
    static constexpr std::uint32_t STALE_COLOR = 0x999999;
    static constexpr std::uint32_t ITEM_MESSAGE_COLOR = 0x660033;
    static constexpr std::uint32_t COUNTDOWN_ALERT_COLOR = 0xFF0000;
    static constexpr double GUESS_LETTER_SPACING = 10;
    static constexpr double LARGE_MESSAGE_Y = 531;
    static constexpr double LARGE_MESSAGE_Y_LATE_TURNS = 451;
    static constexpr double BACK_BUTTON_Y = 1060;
    static constexpr double BOARD1_X = 14;
    static constexpr double BOARD2_X = 336;

    using GameArea::GameArea;

    void initGameView();
    // Keypad slots and cards for a number length of 3 or 4 (the home screen calls it when the
    // rule mode changes).
    void layoutForNumberLength(int length);
    void initEmoteUI();
    // Item Mode: the reset of the item choice and the item lists of both sides.
    void initItemModeUI();
    void hideItemDialog(Event* tap = nullptr);

    // ---- keypad ----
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
    TextField& slot(int index) const;
    Button& key(char digit) const;

    // ---- cards and boards ----
    void showMyNumber(int card, bool keepKeypad = false);
    void showOppsNumber(int card);
    void showBothBoards();
    bool boardShown(int side) const;
    // Redraws one line of a board from the match state.
    void drawBoardLine(int side, int turn);
    void drawBoards();
    // The thinking indicator into the current side's current line, blinking.
    void showThinkingOnBoard();
    TextField& boardCell(int side, std::string const& column, int turn) const;

    // ---- messages ----
    void slideInLargeMessage(std::string const& text, std::optional<std::uint32_t> color = std::nullopt);
    void showPlayMessage(std::string const& text);
    void setPlayMessage(std::string const& text);
    void stopBlinks();
    // The thinking face on the keypad's panel while the opponent moves.
    void showWaiting(bool shown);

    // ---- panels and status ----
    void setOrderLabels(bool localFirst);
    void showStatus(int side, bool shown);
    void setCountdownText(std::string const& text, bool alert);

    // ---- back button (quit in single play, cancel online, back on the result screen) ----
    void attachBackButton(double y, std::function<void(Event*)> action, std::string const& label);
    void detachBackButton();
    void hideBackButton();

    // ---- emotes ----
    void showEmoteButton();
    void hideEmoteButton();
    void showEmoteDialog(Event* tap = nullptr);
    void hideEmoteDialog(Event* tap = nullptr);
    void sendEmote(Event& tap);
    void onReceiveEmote(std::string const& emoteId);
    bool emoteDialogOpen() const;

    void playHaptic();

    Container& game() const;
    // Any named object below `mc_game` (`mc_player2.mc_card1.tf_number`).
    template <class T> T& part(std::string const& path) const { return game().requireAs<T>(path); }

private:
    struct Keypad {
        std::array<HandlerId, 10> keyHandlers {};
        HandlerId deleteHandler = 0;
        HandlerId enterHandler = 0;
    };

    void bindKeyboard();
    void tapHandler(DisplayObject& object, HandlerId& id, std::function<void(Event&)> handler);
    void untapHandler(DisplayObject& object, HandlerId& id);
    void confirm(Event* tap);
    void onSlotFilled(int slot);
    int numberLength() const;
    std::string const& thinkingText() const;
    void emoteFlight(Container& panel, std::string const& id, double fromX, double toXFromWidth, bool fromRight);

    bool _keyboardBound = false;
    bool _keypadOn = false;
    bool _setupMode = false;
    Keypad _handlers;
    HandlerId _backHandler = 0;
    std::function<void(Event*)> _backAction;
    HandlerId _emoteButtonHandler = 0;
    std::array<HandlerId, 4> _emoteHandlers {};
    HandlerId _emoteCloseHandler = 0;
    TweenHandle _largeMessageJob;
    std::array<TweenHandle, 2> _boardSlides;
    Trackable _alive;
};

} // namespace vexlo
