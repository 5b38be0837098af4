#pragma once
// Item Mode on the match screen: the choice of two items in the set-up, the panel icons and
// use buttons, the four item dialogs (High/Low, Shot, Shuffle with its dragged cards, Change)
// and what every use of either side shows (class letters, eye icons, change icons, board
// icons, covers, messages).
//
// The rules of a use (who may, what it changes) are the match flow's ItemPlay; this draws
// them and turns taps, drags and keys into calls on it. A use refused by the rules shows
// nothing, so a late or repeated use never applies twice.
//
// Traps:
// - The keypad stays on while a dialog is open (the cover blocks its keys): typed digits go to
//   the open Shot or Change dialog, never to the keypad.
// - Icons placed on cards and boards are created per use and all removed by initItemModeUI.

#include "app/GameArea.h"
#include "rules/CpuOpponent.h"
#include "rules/ItemPlay.h"
#include "runtime/Container.h"
#include "runtime/Events.h"
#include "runtime/ListenerList.h"
#include "runtime/SceneBinder.h"
#include "runtime/TextField.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

class ItemPanel : public GameArea {
public:
    static constexpr std::uint32_t SELECTION_GLOW = 0xFF3366;

    using GameArea::GameArea;

    void bind(SceneBinder const& game);
    void bindKeyboard();

    // ---- the choice ----
    void initItemModeUI();
    void showItemSelectUI();
    void selectItem(std::string_view item);
    // The chosen items of side 1 (local) or 2 on its panel; side 1 also hides the choice.
    void showSelectedItems(int side);

    // ---- local use ----
    // The use buttons of the items still held, for the local player's own move (on) or off.
    void attachUseButtons();
    void detachUseButtons();
    // The end of the match: the dialog closed and the use buttons gone with the keypad.
    void closeForMatchEnd();
    void showItemDialog(std::string_view item);
    void hideItemDialog(Event* tap = nullptr);
    bool dialogOpen() const { return !_openDialog.empty(); }
    std::string const& openDialog() const { return _openDialog; }
    void useHighLow();
    void selectShotNumber(char digit);
    void useShot();
    void onTouchCard(int card, Event& press);
    void onMoveCard(Point stagePosition);
    void onReleaseCard();
    void useShuffle();
    void selectChangeCard(int card);
    void selectChangeNumber(char digit);
    void useChange();
    // The card standing in Shuffle slot 1 to 3.
    int cardInSlot(int slot) const { return _slots[static_cast<std::size_t>(slot - 1)]; }

    // ---- the opponent's use ----
    void letOppUseHighLow();
    void letOppUseShot(std::string const& digit);
    void letOppUseShuffle(std::string const& newSecret);
    void letOppUseChange(std::string const& newSecret);
    // What a use of the computer did (already applied to the match state by CpuOpponent).
    void showCpuItemUse(CpuItemOutcome const& outcome);

    // What the screen shows, for checks: a card's eye-icon text ("" without), whether an
    // opponent's card wears the change icon.
    std::string eyeText(int card) const;
    bool hasChangeIcon(int card) const;

private:
    struct DialogView {
        Bound<Container> dialog;
        Bound<TextField> tf_description;
        Bound<Container> btn_enter;
        Bound<TextField> tf_enter;
        Bound<TextField> tf_cancel;
        std::array<Bound<Container>, 10> digits; // Shot and Change
        std::array<Bound<Container>, 3> cards; // Shuffle and Change
    };
    struct View {
        Bound<TextField> tf_selectItems;
        Bound<TextField> tf_itemAlert;
        Bound<DisplayObject> mc_buttonsCover;
        std::array<Bound<Container>, 4> tiles;
        std::array<Bound<Container>, 4> useButtons;
        std::array<std::array<Bound<DisplayObject>, 4>, 2> panelIcons;
        std::array<DialogView, 4> dialogs;
    };

    static int itemIndex(std::string_view item);
    DialogView& dialogOf(std::string_view item);
    void afterLocalUse(std::string_view item);
    void afterOppUse(std::string_view item, std::string const& digit);
    void putBoardIcon(int side, std::string_view item, std::string const& digit = "");
    void showOppsHighLow(int card, bool force = false);
    void showOppsHiddenCard(int card);
    void showEyeIcon(int card, std::string const& text, bool force = false);
    void showChangeIcon(int card);
    void removeEyeIcons();
    void setGlow(DisplayObject& object, bool on);
    void placeShuffleCards(int dragged);
    void refreshUseButtons(bool attached);
    void clearPlacedIcons();
    void confirmDialog();
    void message(std::string const& text);
    std::string const& text(std::string const& ja, std::string const& en) const;

    View _view;
    std::string _openDialog;
    std::vector<HandlerId> _dialogHandlers;
    std::vector<DisplayObject*> _dialogTargets;
    std::array<HandlerId, 4> _tileHandlers {};
    std::array<HandlerId, 4> _useHandlers {};
    std::vector<DisplayObject*> _placed; // eye, change and board icons of this match
    char _shotDigit = 0;
    int _changeCard = 0;
    char _changeDigit = 0;
    std::array<int, 3> _slots {1, 2, 3};
    int _dragCard = 0;
    int _dragPointer = -1;
    Point _dragOffset;
    std::array<HandlerId, 3> _stageHandlers {};
    ListenerId _typed = 0;
    ListenerId _keys = 0;
};

} // namespace vexlo
