#pragma once
// The match screen `mc_game`: its reset per game mode and its layout for three or four digits,
// the players' panels, the back button and Escape, and the parts that draw the rest (keypad,
// cards and boards, message lines, emotes).
//
// It draws what the match flow's MatchState holds and turns taps and typed keys into calls on
// the flow; it decides nothing about the match. Other areas call the operations below, which
// hand on to the parts; the parts are public for code that works with one of them.
//
// Traps:
// - The named objects are bound once by bind() (the screen's own and its parts'), right after
//   the screens are built; a missing or wrongly typed name stops the launch with a SceneError
//   naming the scene file and the path.
// - The keyboard is bound by the first initGameView and stays bound for the whole run; the
//   listeners act only while the screen is shown and the keypad is on (digits, Backspace,
//   Enter) or the back button is attached (Escape).

#include "app/GameArea.h"
#include "match/EmotePanel.h"
#include "match/ItemPanel.h"
#include "match/MatchBoards.h"
#include "match/MatchKeypad.h"
#include "match/MatchMessages.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Events.h"
#include "runtime/ListenerList.h"
#include "runtime/SceneBinder.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vexlo {

class MatchScreen : public GameArea {
public:
    static constexpr std::uint32_t ALL_HIT_COLOR = MatchBoards::ALL_HIT_COLOR;
    static constexpr std::uint32_t STALE_COLOR = MatchBoards::STALE_COLOR;
    static constexpr std::uint32_t ITEM_MESSAGE_COLOR = 0x660033;
    static constexpr std::uint32_t COUNTDOWN_ALERT_COLOR = 0xFF0000;
    static constexpr double GUESS_LETTER_SPACING = MatchBoards::GUESS_LETTER_SPACING;
    static constexpr double LARGE_MESSAGE_Y = MatchMessages::LARGE_MESSAGE_Y;
    static constexpr double LARGE_MESSAGE_Y_LATE_TURNS = MatchMessages::LARGE_MESSAGE_Y_LATE_TURNS;
    static constexpr double BACK_BUTTON_Y = 1060;
    static constexpr double BOARD1_X = MatchBoards::BOARD1_X;
    static constexpr double BOARD2_X = MatchBoards::BOARD2_X;

    using GameArea::GameArea;

    MatchKeypad keypad {_app};
    MatchBoards boards {_app};
    MatchMessages messages {_app};
    EmotePanel emotes {_app};
    ItemPanel items {_app};

    // Binds the named objects of `mc_game`, this screen's and its parts', once, right after the
    // screens are built.
    void bind(SceneBinder const& game);

    void initGameView();
    // Keypad slots and cards for a number length of 3 or 4 (the home screen calls it when the
    // rule mode changes).
    void layoutForNumberLength(int length);
    void initEmoteUI() { emotes.initEmoteUI(); }
    // Item Mode: the reset of the item choice and the item lists of both sides.
    void initItemModeUI();
    void hideItemDialog(Event* tap = nullptr);

    // ---- keypad ----
    void add10KeyListeners(bool setupMode) { keypad.add10KeyListeners(setupMode); }
    void remove10KeyListeners() { keypad.remove10KeyListeners(); }
    void inputNumber(Event& tap) { keypad.inputNumber(tap); }
    void deleteNumber(Event* tap = nullptr) { keypad.deleteNumber(tap); }
    void inputDigit(char digit) { keypad.inputDigit(digit); }
    std::string enteredNumber() const { return keypad.enteredNumber(); }
    void clearSlots() { keypad.clearSlots(); }
    void clearSlot(int slot) { keypad.clearSlot(slot); }
    bool keypadOn() const { return keypad.keypadOn(); }
    TextField& slot(int index) const { return keypad.slot(index); }
    Button& key(char digit) const { return keypad.key(digit); }

    // ---- cards and boards ----
    void showMyNumber(int card, bool keepKeypad = false) { boards.showMyNumber(card, keepKeypad); }
    void showOppsNumber(int card) { boards.showOppsNumber(card); }
    void showBothBoards() { boards.showBothBoards(); }
    bool boardShown(int side) const { return boards.boardShown(side); }
    void drawBoardLine(int side, int turn) { boards.drawBoardLine(side, turn); }
    void drawBoards() { boards.drawBoards(); }
    void showThinkingOnBoard() { boards.showThinkingOnBoard(); }
    TextField& boardCell(int side, std::string const& column, int turn) const
    {
        return boards.boardCell(side, column, turn);
    }

    // ---- messages ----
    void slideInLargeMessage(std::string const& text, std::optional<std::uint32_t> color = std::nullopt)
    {
        messages.slideInLargeMessage(text, color);
    }
    void showPlayMessage(std::string const& text) { messages.showPlayMessage(text); }
    void setPlayMessage(std::string const& text) { messages.setPlayMessage(text); }
    // The play message's blink, the board's thinking blink and the thinking markers it leaves.
    void stopBlinks();
    void showWaiting(bool shown) { messages.showWaiting(shown); }

    // ---- panels and status ----
    void setOrderLabels(bool localFirst);
    void showStatus(int side, bool shown);
    void setCountdownText(std::string const& text, bool alert);

    // ---- back button (quit in single play, cancel online, back on the result screen) ----
    // The opponent's panel as matchmaking presents him (rateText "" leaves the line empty); the
    // panel itself stays as it is (matchmaking slides it in).
    void showOpponentPanel(std::string const& nickname, std::string const& chara, std::string const& frame,
        std::string const& wallpaper, int crowns, std::string const& rateText);
    Container& opponentPanel() const { return *_view.players[1].panel; }
    // The keypad and its background, which slide in when an online match begins.
    Container& keypadPanel() const { return *_view.mc_buttons; }
    Container& keypadBackground() const { return *_view.mc_buttonsBG; }
    bool backButtonShown() const;
    void attachBackButton(double y, std::function<void(Event*)> action, std::string const& label);
    void detachBackButton();
    void hideBackButton();

    // ---- emotes ----
    void showEmoteButton() { emotes.showEmoteButton(); }
    void hideEmoteButton() { emotes.hideEmoteButton(); }
    void showEmoteDialog(Event* tap = nullptr) { emotes.showEmoteDialog(tap); }
    void hideEmoteDialog(Event* tap = nullptr) { emotes.hideEmoteDialog(tap); }
    void sendEmote(Event& tap) { emotes.sendEmote(tap); }
    void onReceiveEmote(std::string const& emoteId) { emotes.onReceiveEmote(emoteId); }
    bool emoteDialogOpen() const { return emotes.emoteDialogOpen(); }

    void playHaptic();

    Container& game() const;

private:
    struct PlayerPanel {
        Bound<Container> panel;
        Bound<TextField> tf_nickname;
        Bound<TextField> tf_rate;
        Bound<Container> mc_profile;
        Bound<Container> mc_framePreview;
        Bound<Container> mc_order;
        Bound<TextField> tf_order; // mc_order.tf
        Bound<Container> mc_playerBG;
        Bound<Container> mc_crown;
    };
    struct View {
        Bound<Container> game;
        Bound<Shape> mc_bg;
        std::array<PlayerPanel, 2> players;
        Bound<Container> mc_buttons;
        Bound<Button> btn_enter; // mc_buttons.btn_enter
        Bound<TextField> tf_enter; // mc_buttons.tf_enter
        Bound<Container> mc_buttonsBG;
        Bound<TextField> tf_countdown; // mc_buttonsBG.tf_countdown
        Bound<DisplayObject> mc_clockFace; // mc_buttonsBG.mc_clockFace
        Bound<DisplayObject> mc_buttonsCover;
        // tf_status1, tf_status2
        std::array<Bound<TextField>, 2> statuses;
        Bound<Button> btn_back;
        Bound<TextField> tf_back;
    };

    void bindKeyboard();
    void onEscape();

    HandlerId _backHandler = 0;
    std::function<void(Event*)> _backAction;
    ListenerId _escape = 0;
    View _view;
};

} // namespace vexlo
