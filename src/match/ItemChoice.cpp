// Item Mode's choice in the set-up, the panel icons, the use buttons and the keyboard.
#include "app/App.h"
#include "app/KeyboardInput.h"
#include "app/Localizer.h"
#include "app/NativeAlert.h"
#include "app/SoundEffects.h"
#include "match/ItemPanel.h"
#include "match/MatchDisplayHelpers.h"
#include "match/MatchFlow.h"
#include "match/MatchScreen.h"
#include "rules/ItemNames.h"

namespace vexlo {

namespace {

// The position in this list is the item's index everywhere in the panel: tiles, use buttons, panel
// icons, dialogs and their handler ids. DIALOG_NAMES has to keep the same order.
constexpr std::array<std::string_view, 4> ITEMS = {ITEM_HIGH_LOW, ITEM_SHOT, ITEM_SHUFFLE, ITEM_CHANGE};
constexpr std::array<char const*, 4> DIALOG_NAMES
    = {"mc_highLowDialog", "mc_shotDialog", "mc_shuffleDialog", "mc_changeDialog"};
// Indexed by order of choice, not by item: the item picked first sits at 232, the second at 276.
// USE_BUTTON_X works the same way.
constexpr std::array<double, 2> PANEL_ICON_X = {232, 276};
// The keypad spans the stage: the use buttons stand right of the entry slots.
constexpr std::array<double, 2> USE_BUTTON_X = {446, 536};
constexpr double DIMMED_ALPHA = 0.3;
// The two tiles left out once two are chosen: each channel x 0.1, raised by 100.
constexpr ColorTransform DIMMED_TILE {0.1, 0.1, 0.1, 1, 100, 100, 100, 0};

} // namespace

// Gives the index shared by all the per-item arrays, or -1 for an unknown name, which callers must
// test before they index with it.
int ItemPanel::itemIndex(std::string_view item)
{
    for (std::size_t i = 0; i < ITEMS.size(); ++i) {
        if (ITEMS[i] == item)
            return static_cast<int>(i);
    }
    return -1;
}

// Unlike itemIndex, this throws on an unknown name, so callers that pass _openDialog need a dialog
// to be open.
ItemPanel::DialogView& ItemPanel::dialogOf(std::string_view item)
{
    int const index = itemIndex(item);
    if (index < 0)
        throw LookupError("mc_game: no item dialog \"" + std::string(item) + "\"");
    return _view.dialogs[static_cast<std::size_t>(index)];
}

std::string const& ItemPanel::text(std::string const& ja, std::string const& en) const
{
    return _app.localizer.text(ja, en);
}

void ItemPanel::bind(SceneBinder const& game)
{
    game.bind(_view.tf_selectItems, "tf_selectItems");
    game.bind(_view.tf_itemAlert, "tf_itemAlert");
    game.bind(_view.mc_buttonsCover, "mc_buttonsCover");
    for (std::size_t i = 0; i < ITEMS.size(); ++i) {
        std::string const item(ITEMS[i]);
        game.bind(_view.tiles[i], "mc_" + item);
        game.bind(_view.useButtons[i], "use_" + item);
        // Side index 0 is mc_player1, the local player, and 1 is mc_player2; elsewhere the sides
        // are numbered 1 and 2.
        for (std::size_t side = 0; side < 2; ++side)
            game.bind(_view.panelIcons[side][i], "mc_player" + std::to_string(side + 1) + ".icon_" + item);
        SceneBinder const dialog = game.under(DIALOG_NAMES[i]);
        DialogView& view = _view.dialogs[i];
        view.dialog = dialog.root();
        dialog.bind(view.tf_description, "tf_description");
        dialog.bind(view.btn_enter, "btn_enter");
        dialog.bind(view.tf_enter, "btn_enter.tf_enter");
        dialog.bind(view.tf_cancel, "tf_cancel");
        // Only Shot and Change have digit buttons, and only Shuffle and Change have cards. In the
        // other dialogs those entries stay unbound and must not be dereferenced.
        if (ITEMS[i] == ITEM_SHOT || ITEMS[i] == ITEM_CHANGE) {
            for (int digit = 0; digit <= 9; ++digit)
                dialog.bind(view.digits[static_cast<std::size_t>(digit)], "btn_" + std::to_string(digit));
        }
        if (ITEMS[i] == ITEM_SHUFFLE || ITEMS[i] == ITEM_CHANGE) {
            for (int card = 1; card <= 3; ++card)
                dialog.bind(view.cards[static_cast<std::size_t>(card - 1)], "mc_card" + std::to_string(card));
        }
    }
}

// Returns the panel to its state before any choice: the item state is reset, the dialog closed,
// tap handlers removed, and glow, dimming and icons cleared. Nothing is selectable until
// showItemSelectUI runs.
void ItemPanel::initItemModeUI()
{
    _app.matchFlow.items.reset();
    hideItemDialog();
    DisplayUtils& utils = _app.displayUtils;
    for (std::size_t i = 0; i < ITEMS.size(); ++i) {
        Container& tile = *_view.tiles[i];
        unlistenTap(utils, tile, _tileHandlers[i]);
        tile.setVisible(false);
        tile.setFilters({});
        tile.setColorTransform({});
        Container& use = *_view.useButtons[i];
        unlistenTap(utils, use, _useHandlers[i]);
        use.setVisible(false);
        static_cast<TextField&>(use.requireChild("tf")).setText(text("使う", "Use"));
        for (auto& side : _view.panelIcons)
            side[i]->setVisible(false);
    }
    clearPlacedIcons();
    _view.tf_selectItems->setVisible(false);
    // Only the English text is written here; in Japanese the field keeps the text it already has.
    if (!_app.localizer.japanese())
        _view.tf_selectItems->setText("Select two items you want to use");
    TextField& alert = *_view.tf_itemAlert;
    alert.setVisible(false);
    if (!_app.localizer.japanese())
        alert.setText("Select 2 items to\ntap Enter button");
}

void ItemPanel::showItemSelectUI()
{
    _view.tf_selectItems->setVisible(true);
    for (std::size_t i = 0; i < ITEMS.size(); ++i) {
        Container& tile = *_view.tiles[i];
        tile.setVisible(true);
        std::string const item(ITEMS[i]);
        listenTap(_app.displayUtils, tile, _tileHandlers[i], [this, item](Event&) { selectItem(item); });
    }
}

// Toggles one item in the choice. ItemPlay decides whether the pick is added, removed or ignored,
// and this method brings the tiles, the alert and the Enter button into line with the answer.
void ItemPanel::selectItem(std::string_view item)
{
    // Once showSelectedItems has hidden the tiles, the visibility test refuses further picks.
    int const index = itemIndex(item);
    if (index < 0 || !_view.tiles[static_cast<std::size_t>(index)]->visible())
        return;
    _app.sound.playSE(SoundEffects::_clickSE);
    ItemPlay& items = _app.matchFlow.items;
    MatchKeypad& keypad = _app.matchScreen.keypad;
    // A "-" in the third slot means that it is still empty, so this tells whether the number entry
    // has been filled to the end.
    bool const thirdFilled = keypad.slot(3).text() != "-";
    switch (items.selectItem(item)) {
    case ItemPick::Ignored:
        return;
    case ItemPick::Removed:
        setGlow(*_view.tiles[static_cast<std::size_t>(index)], false);
        // With an item taken back, the choice is no longer complete, so the dimmed tiles return to
        // their normal colours.
        for (auto& tile : _view.tiles)
            tile->setColorTransform({});
        // The alert appears only when the digits are already in and the items are what is holding
        // Enter back.
        if (thirdFilled)
            _view.tf_itemAlert->setVisible(true);
        keypad.showEnter(false);
        return;
    case ItemPick::Added:
        setGlow(*_view.tiles[static_cast<std::size_t>(index)], true);
        // After the first of two items only its glow changes; the dimming and the Enter button
        // wait for the full choice.
        if (!items.choiceComplete())
            return;
        // Dims the tiles that were not chosen. By the transform a channel of 200 becomes 200 x 0.1
        // + 100 = 120, and every channel ends between 100 and about 125, a flat grey.
        for (std::size_t i = 0; i < ITEMS.size(); ++i) {
            auto const& chosen = _app.matchFlow.state._selectedItems1;
            if (std::find(chosen.begin(), chosen.end(), ITEMS[i]) == chosen.end())
                _view.tiles[i]->setColorTransform(DIMMED_TILE);
        }
        _view.tf_itemAlert->setVisible(false);
        // Enter needs all three: both items, a filled third slot and a keypad that is switched on.
        keypad.showEnter(thirdFilled && keypad.keypadOn());
        return;
    }
}

// Shows a side's chosen items on its panel. For side 1 it also places the use buttons and ends the
// selection by detaching and hiding the tiles; for side 2 it touches nothing but the icons.
void ItemPanel::showSelectedItems(int side)
{
    MatchState const& state = _app.matchFlow.state;
    auto const& chosen = side == 1 ? state._selectedItems1 : state._selectedItems2;
    auto& icons = _view.panelIcons[side == 1 ? 0 : 1];
    // The limit of 2 keeps k inside the two-entry position arrays even if the list were longer.
    for (std::size_t k = 0; k < chosen.size() && k < 2; ++k) {
        int const index = itemIndex(chosen[k]);
        if (index < 0)
            continue;
        DisplayObject& icon = *icons[static_cast<std::size_t>(index)];
        icon.setX(PANEL_ICON_X[k]);
        icon.setVisible(true);
        if (side != 1)
            continue;
        Container& use = *_view.useButtons[static_cast<std::size_t>(index)];
        use.setX(USE_BUTTON_X[k]);
        use.setVisible(true);
        // The button appears dimmed and without a tap handler; attachUseButtons brings it to life
        // on the player's move.
        use.setAlpha(DIMMED_ALPHA);
    }
    if (side != 1)
        return;
    DisplayUtils& utils = _app.displayUtils;
    for (std::size_t i = 0; i < ITEMS.size(); ++i) {
        unlistenTap(utils, *_view.tiles[i], _tileHandlers[i]);
        _view.tiles[i]->setVisible(false);
    }
    _view.tf_selectItems->setVisible(false);
}

// Opens the local player's move for items. beginOwnMove comes first, so the item state is updated
// before the buttons accept taps.
void ItemPanel::attachUseButtons()
{
    _app.matchFlow.items.beginOwnMove();
    refreshUseButtons(true);
}

void ItemPanel::detachUseButtons()
{
    refreshUseButtons(false);
}

// Hiding the use buttons also locks them: refreshUseButtons skips hidden ones, so a later attach
// cannot revive them until showSelectedItems shows them again.
void ItemPanel::closeForMatchEnd()
{
    hideItemDialog();
    refreshUseButtons(false);
    for (auto& use : _view.useButtons)
        use->setVisible(false);
}

// Rebuilds all four buttons from scratch: each is detached and dimmed, and only those that are
// held and visible are lit and attached again when attached is true.
void ItemPanel::refreshUseButtons(bool attached)
{
    MatchState const& state = _app.matchFlow.state;
    DisplayUtils& utils = _app.displayUtils;
    for (std::size_t i = 0; i < ITEMS.size(); ++i) {
        Container& use = *_view.useButtons[i];
        bool const held = std::find(state._selectedItems1.begin(), state._selectedItems1.end(), ITEMS[i])
            != state._selectedItems1.end();
        // Removing the old handler first lets this be called repeatedly without one tap opening
        // the dialog twice.
        unlistenTap(utils, use, _useHandlers[i]);
        use.setAlpha(DIMMED_ALPHA);
        if (!attached || !held || !use.visible())
            continue;
        use.setAlpha(1);
        std::string const item(ITEMS[i]);
        listenTap(utils, use, _useHandlers[i], [this, item](Event&) { showItemDialog(item); });
    }
}

void ItemPanel::setGlow(DisplayObject& object, bool on)
{
    if (on)
        object.setFilters({GlowFilter {SELECTION_GLOW, 1, 12, 12, 20, false, false}});
    else
        object.setFilters({});
}

void ItemPanel::bindKeyboard()
{
    // A non-zero _keys marks the listeners as registered, so a second call adds no duplicates.
    if (_keys != 0)
        return;
    _typed = _app.keyboard.onText([this](TextInput const& input) {
        if (_openDialog != ITEM_SHOT && _openDialog != ITEM_CHANGE)
            return;
        // Typed text may carry several characters. In the Shot dialog "4a7" selects 4, skips the
        // letter and then selects 7, so the last digit stands.
        for (char const c : input.utf8) {
            if (c < '0' || c > '9')
                continue;
            if (_openDialog == ITEM_SHOT)
                selectShotNumber(c);
            else
                selectChangeNumber(c);
        }
    });
    _keys = _app.keyboard.onKey([this](KeyInput const& input) {
        if (!dialogOpen())
            return;
        if (input.key == KeyCode::Enter)
            confirmDialog();
    });
}

// Common end of a tap on the dialog's button and of the Enter key. It requires an open dialog,
// since dialogOf throws for a name that is not an item.
void ItemPanel::confirmDialog()
{
    DialogView& view = dialogOf(_openDialog);
    // The button's visibility doubles as the readiness flag: Shot and Change show it only after a
    // digit is selected, and the Enter key must obey that too.
    if (!view.btn_enter->visible())
        return;
    std::string const item = _openDialog;
    if (item == ITEM_HIGH_LOW)
        useHighLow();
    else if (item == ITEM_SHOT)
        useShot();
    else if (item == ITEM_SHUFFLE)
        useShuffle();
    else
        useChange();
}

} // namespace vexlo
