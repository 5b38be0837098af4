// Item Mode's four dialogs and the local player's uses.
#include "app/App.h"
#include "app/Localizer.h"
#include "app/NativeAlert.h"
#include "app/SoundEffects.h"
#include "match/ItemPanel.h"
#include "match/MatchDisplayHelpers.h"
#include "match/MatchFlow.h"
#include "match/MatchScreen.h"
#include "online/RoomProtocol.h"
#include "rules/ItemNames.h"

namespace vexlo {

namespace {

// Resting x of the three slots, left to right. Drag limits leave 20 on each side of them: x runs
// from 94 to 416 around 114 and 396, y from 174 to 214 around 194.
constexpr std::array<double, 3> SHUFFLE_SLOT_X = {114, 255, 396};
constexpr double SHUFFLE_CARD_Y = 194;
// Where a dragged card may go: from (94, 174), 322 wide and 40 high.
constexpr double DRAG_LEFT = 94;
constexpr double DRAG_TOP = 174;
constexpr double DRAG_WIDTH = 322;
constexpr double DRAG_HEIGHT = 40;
// Delay between neighbouring cards, so three cards open at 0, 0.2 and 0.4 seconds.
constexpr double REVEAL_STEP_SECONDS = 0.2;
constexpr double SHOT_REVEAL_SECONDS = 0.4;
constexpr double EYE_AFTER_CHANGE_SECONDS = 0.6;

struct DialogText {
    std::string_view item;
    char const* ja;
    char const* en;
};

constexpr DialogText DESCRIPTIONS[] = {
    {ITEM_HIGH_LOW, "相手の数字それぞれについて\nHigh (5 - 9) か Low (0 - 4) かがわかります。",
        "It shows High (5 - 9) or Low (0 - 4)\nfor opponent's each number."},
    {ITEM_SHOT, "相手の数字に含まれているか調べたい数字を\n選んでください。\n含まれていればそのカードが開きます。",
        "Choose the number you want to check if it\nis included in your opponent's cards.\nIf it is, the card will be "
        "opened."},
    {ITEM_SHUFFLE, "下のカードをドラッグして\n並べかえてください。", "Drag the cards below\nto reorder them."},
    {ITEM_CHANGE, "入れかえたいカードをタップして、\n新しい数字を選んでください。",
        "Tap the card you want to replace,\nand then choose a new number."},
};

} // namespace

// Opens the dialog of one item after the item rules allow it, resets what was selected there
// before, and attaches its handlers. Choices made in the dialog live in _shotDigit, _slots,
// _changeCard and _changeDigit until a use method reads them.
void ItemPanel::showItemDialog(std::string_view item)
{
    MatchFlow& flow = _app.matchFlow;
    ItemRefusal const refusal = flow.items.checkLocalUse(item);
    // This refusal is explained to the player; the other ones below end without a message.
    if (refusal == ItemRefusal::AfterAllHit) {
        _app.alert.show(text("注意", "Alert"),
            text("相手に3Hitで正解されたあとは Shuffle と Change を使うことはできません",
                "You can't use Shuffle nor Change after your opponent got 3 Hits."),
            text("とじる", "Close"));
        return;
    }
    // Only one dialog can be open at a time, because they share _openDialog and the handler lists.
    if (refusal != ItemRefusal::None || dialogOpen() || !flow._duringGame)
        return;
    _app.sound.playSE(SoundEffects::_clickSE);
    DialogView& view = dialogOf(item);
    _openDialog = std::string(item);
    for (auto const& description : DESCRIPTIONS) {
        if (description.item == item)
            view.tf_description->setText(text(description.ja, description.en));
    }
    view.tf_enter->setText(text("使う", "Use"));
    view.tf_cancel->setText(text("キャンセル", "Cancel"));
    view.dialog->setVisible(true);
    // Raising the dialog keeps it above siblings that were brought forward earlier.
    bringToFront(*view.dialog);
    _view.mc_buttonsCover->setVisible(true);
    _view.mc_buttonsCover->setMouseEnabled(true);

    DisplayUtils& utils = _app.displayUtils;
    // Records target and handler at the same index in two parallel lists, which is how
    // hideItemDialog removes them without knowing which dialog was open.
    auto attach = [&](DisplayObject& object, std::function<void(Event&)> handler) {
        _dialogTargets.push_back(&object);
        _dialogHandlers.push_back(utils.addMouseListener(object, EventType::Tap, std::move(handler)));
    };
    attach(*view.tf_cancel, [this](Event& tap) { hideItemDialog(&tap); });
    attach(*view.btn_enter, [this](Event&) { confirmDialog(); });
    std::string const& secret = flow.state._rightNumbers1;
    if (item == ITEM_HIGH_LOW) {
        view.btn_enter->setVisible(true);
    } else if (item == ITEM_SHOT) {
        // Zero means that no digit is selected. It cannot be confused with the digit zero, which
        // is stored as the character '0'.
        _shotDigit = 0;
        view.btn_enter->setVisible(false);
        for (int digit = 0; digit <= 9; ++digit) {
            Container& button = *view.digits[static_cast<std::size_t>(digit)];
            setGlow(button, false);
            button.setVisible(true);
            char const c = static_cast<char>('0' + digit);
            attach(button, [this, c](Event&) { selectShotNumber(c); });
        }
    } else if (item == ITEM_SHUFFLE) {
        view.btn_enter->setVisible(true);
        // _slots[s] holds the card lying in slot s + 1. Each opening starts from the unshuffled
        // order, whatever an earlier cancelled drag left behind.
        _slots = {1, 2, 3};
        for (int card = 1; card <= 3; ++card) {
            Container& object = *view.cards[static_cast<std::size_t>(card - 1)];
            // A card beyond the length of the secret gets an empty text instead of an out-of-range
            // substr.
            static_cast<TextField&>(object.requireChild("tf_number"))
                .setText(static_cast<std::size_t>(card) <= secret.size() ? secret.substr(card - 1, 1) : "");
            object.setX(SHUFFLE_SLOT_X[static_cast<std::size_t>(card - 1)]);
            object.setY(SHUFFLE_CARD_Y);
            // Dragging has to start on the press, not on a completed tap, so this bypasses attach
            // but fills the same two lists.
            _dialogTargets.push_back(&object);
            _dialogHandlers.push_back(utils.addMouseListener(
                object, EventType::Press, [this, card](Event& press) { onTouchCard(card, press); }));
        }
    } else {
        _changeCard = 0;
        _changeDigit = 0;
        view.btn_enter->setVisible(false);
        for (int card = 1; card <= 3; ++card) {
            Container& object = *view.cards[static_cast<std::size_t>(card - 1)];
            static_cast<TextField&>(object.requireChild("tf_number"))
                .setText(static_cast<std::size_t>(card) <= secret.size() ? secret.substr(card - 1, 1) : "");
            setGlow(object, false);
            attach(object, [this, card](Event&) { selectChangeCard(card); });
        }
        for (int digit = 0; digit <= 9; ++digit) {
            Container& button = *view.digits[static_cast<std::size_t>(digit)];
            setGlow(button, false);
            // Digits stay hidden until a card is chosen, because the allowed ones depend on that
            // card.
            button.setVisible(false);
            char const c = static_cast<char>('0' + digit);
            attach(button, [this, c](Event&) { selectChangeNumber(c); });
        }
    }
}

// Closes whichever dialog is open and may be called when none is. A tap is passed only for a
// cancel by the player, which is what earns the click sound.
void ItemPanel::hideItemDialog(Event* tap)
{
    if (!_openDialog.empty() && tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    // A drag may still be running when the dialog closes; ending it here removes its stage
    // handlers, which are not in the dialog lists.
    onReleaseCard();
    for (std::size_t i = 0; i < _dialogHandlers.size(); ++i) {
        _dialogTargets[i]->removeHandler(_dialogHandlers[i]);
    }
    _dialogHandlers.clear();
    _dialogTargets.clear();
    for (auto& view : _view.dialogs)
        view.dialog->setVisible(false);
    _openDialog.clear();
    // The emote dialog uses the same cover, so the cover stays up while that one is open.
    if (!_app.matchScreen.emoteDialogOpen())
        _view.mc_buttonsCover->setVisible(false);
}

// Serves both the digit buttons and the keyboard, hence its own check of the dialog and the range.
// A new digit replaces the earlier one, and Enter appears with the first.
void ItemPanel::selectShotNumber(char digit)
{
    if (_openDialog != ITEM_SHOT || digit < '0' || digit > '9')
        return;
    DialogView& view = dialogOf(ITEM_SHOT);
    _shotDigit = digit;
    for (int d = 0; d <= 9; ++d)
        setGlow(*view.digits[static_cast<std::size_t>(d)], d == digit - '0');
    view.btn_enter->setVisible(true);
}

// Picks the card to replace and offers only the digits that changeChoices allows for it. Cards
// count from 1 here, while positions in the secret count from 0.
void ItemPanel::selectChangeCard(int card)
{
    if (_openDialog != ITEM_CHANGE || card < 1 || card > 3)
        return;
    DialogView& view = dialogOf(ITEM_CHANGE);
    _changeCard = card;
    // A digit picked for the previous card may not be allowed for this one, so the selection is
    // dropped and Enter is hidden again below.
    _changeDigit = 0;
    for (int k = 1; k <= 3; ++k)
        setGlow(*view.cards[static_cast<std::size_t>(k - 1)], k == card);
    std::string const choices = changeChoices(_app.matchFlow.state._rightNumbers1, card - 1);
    for (int d = 0; d <= 9; ++d) {
        Container& button = *view.digits[static_cast<std::size_t>(d)];
        setGlow(button, false);
        button.setVisible(choices.find(static_cast<char>('0' + d)) != std::string::npos);
    }
    view.btn_enter->setVisible(false);
}

void ItemPanel::selectChangeNumber(char digit)
{
    if (_openDialog != ITEM_CHANGE || _changeCard == 0 || digit < '0' || digit > '9')
        return;
    DialogView& view = dialogOf(ITEM_CHANGE);
    // Typed digits arrive without passing a button, so a hidden button must refuse them here just
    // as it does for taps.
    if (!view.digits[static_cast<std::size_t>(digit - '0')]->visible())
        return;
    _changeDigit = digit;
    for (int d = 0; d <= 9; ++d)
        setGlow(*view.digits[static_cast<std::size_t>(d)], d == digit - '0');
    view.btn_enter->setVisible(true);
}

// ---- Shuffle dragging ----

void ItemPanel::onTouchCard(int card, Event& press)
{
    if (_openDialog != ITEM_SHUFFLE || _dragCard != 0)
        return; // a second touch during a drag is not a second drag
    Container& object = *dialogOf(ITEM_SHUFFLE).cards[static_cast<std::size_t>(card - 1)];
    // Keeps the dragged card above the other two while it passes over them.
    bringToFront(object);
    _dragCard = card;
    // Moves and releases of other pointers are ignored by comparing against this id.
    _dragPointer = press.pointerId;
    // Remembers where inside the card it was grabbed, in the parent's coordinates. With the
    // pointer at 130 and the card at 114 the offset is 16, so the card does not jump under the
    // finger.
    Point const local = object.parent()->globalToLocal(press.stagePosition);
    _dragOffset = {local.x - object.x(), local.y - object.y()};
    // The handlers sit on the stage, not on the card, so the drag goes on when the pointer runs
    // ahead of the card.
    Stage& stage = _app.stage;
    _stageHandlers[0] = stage.onMove([this](Event& move) {
        if (move.pointerId == _dragPointer)
            onMoveCard(move.stagePosition);
    });
    _stageHandlers[1] = stage.onRelease([this](Event& release) {
        if (release.pointerId == _dragPointer)
            onReleaseCard();
    });
    // A pointer that leaves the stage may send no release, so leaving ends the drag as well.
    _stageHandlers[2] = stage.addHandler(EventType::StageLeave, [this](Event&) { onReleaseCard(); });
}

// Moves the card under the pointer, within the drag area, and makes room among the others. With an
// offset of 16, a pointer at 300 puts the card at 284, and one at 500 is held at 416.
void ItemPanel::onMoveCard(Point stagePosition)
{
    if (_dragCard == 0)
        return;
    Container& object = *dialogOf(ITEM_SHUFFLE).cards[static_cast<std::size_t>(_dragCard - 1)];
    Point const local = object.parent()->globalToLocal(stagePosition);
    object.setX(std::clamp(local.x - _dragOffset.x, DRAG_LEFT, DRAG_LEFT + DRAG_WIDTH));
    object.setY(std::clamp(local.y - _dragOffset.y, DRAG_TOP, DRAG_TOP + DRAG_HEIGHT));
    placeShuffleCards(_dragCard);
}

// Ends a drag: the card snaps into the slot beneath it and _slots is rebuilt. Without a drag it
// does nothing, so hideItemDialog and useShuffle can call it freely.
void ItemPanel::onReleaseCard()
{
    if (_dragCard == 0)
        return;
    Stage& stage = _app.stage;
    for (HandlerId& id : _stageHandlers) {
        if (id != 0)
            stage.removeHandler(id);
        id = 0;
    }
    // The number is saved before the drag state is cleared, since the snapping below still needs
    // it.
    int const card = _dragCard;
    _dragCard = 0;
    _dragPointer = -1;
    // The other cards must be settled for the final position before the dragged one snaps, so that
    // each slot ends with exactly one card.
    placeShuffleCards(card);
    DialogView& view = dialogOf(ITEM_SHUFFLE);
    Container& object = *view.cards[static_cast<std::size_t>(card - 1)];
    int const slot = shuffleSlotAt(object.x());
    object.setX(SHUFFLE_SLOT_X[static_cast<std::size_t>(slot - 1)]);
    object.setY(SHUFFLE_CARD_Y);
    for (int s = 0; s < 3; ++s) {
        for (int k = 1; k <= 3; ++k) {
            // The exact comparison works because resting cards were given their x from these same
            // constants.
            if (view.cards[static_cast<std::size_t>(k - 1)]->x() == SHUFFLE_SLOT_X[static_cast<std::size_t>(s)])
                _slots[static_cast<std::size_t>(s)] = k;
        }
    }
}

// The dragged card takes the slot under it; the other two keep their order in the rest.
void ItemPanel::placeShuffleCards(int dragged)
{
    // _slots does not change during a drag, so others keeps the order from its start. With _slots
    // {1, 2, 3} and card 1 over slot 3, cards 2 and 3 move to slots 1 and 2, and the release
    // stores {2, 3, 1}.
    DialogView& view = dialogOf(ITEM_SHUFFLE);
    int const slot = shuffleSlotAt(view.cards[static_cast<std::size_t>(dragged - 1)]->x());
    std::vector<int> others;
    for (int card : _slots) {
        if (card != dragged)
            others.push_back(card);
    }
    std::size_t next = 0;
    for (int s = 1; s <= 3; ++s) {
        if (s == slot)
            continue;
        // Two cards remain for the two slots that are not skipped, so next stays within others.
        Container& other = *view.cards[static_cast<std::size_t>(others[next++] - 1)];
        other.setX(SHUFFLE_SLOT_X[static_cast<std::size_t>(s - 1)]);
        other.setY(SHUFFLE_CARD_Y);
    }
}

// ---- local uses ----

void ItemPanel::afterLocalUse(std::string_view item)
{
    // Closing clears _openDialog but leaves _shotDigit alone, so the board icon below can still
    // show the digit.
    hideItemDialog();
    // Dims and detaches every use button, which leaves no further item to open until
    // attachUseButtons runs again.
    refreshUseButtons(false);
    putBoardIcon(1, item, item == ITEM_SHOT ? std::string(1, _shotDigit) : "");
}

// Spends the item first and stops if the rules refuse; only then does it close the dialog, reveal
// the classes card by card and tell the room.
void ItemPanel::useHighLow()
{
    if (_openDialog != ITEM_HIGH_LOW || !_app.matchFlow.items.useHighLow())
        return;
    afterLocalUse(ITEM_HIGH_LOW);
    for (int card = 1; card <= 3; ++card)
        _app.matchFlow.scheduleItemStep((card - 1) * REVEAL_STEP_SECONDS, [this, card] { showOppsHighLow(card); });
    _app.room.sendItemUsing(std::string(ITEM_HIGH_LOW), "", _app.matchFlow.state._currentTurn);
}

// Asks whether the chosen digit is in the opponent's number. The item counts as used either way: a
// hit opens the card after a short delay, a miss only brings a message.
void ItemPanel::useShot()
{
    if (_openDialog != ITEM_SHOT || _shotDigit == 0)
        return;
    auto const shot = _app.matchFlow.items.useShot(_shotDigit);
    if (!shot)
        return;
    afterLocalUse(ITEM_SHOT);
    std::string const d(1, shot->digit);
    if (shot->found()) {
        message(text(d + "が見つかった", "You found " + d));
        // The position counts from 0 and cards from 1, so a digit found at position 2 opens card
        // 3.
        int const card = shot->position + 1;
        _app.matchFlow.scheduleItemStep(SHOT_REVEAL_SECONDS, [this, card] { _app.matchScreen.showOppsNumber(card); });
    } else {
        message(text(d + "は含まれていない", d + " NOT included"));
    }
    _app.room.sendItemUsing(std::string(ITEM_SHOT), d, _app.matchFlow.state._currentTurn);
}

void ItemPanel::useShuffle()
{
    if (_openDialog != ITEM_SHUFFLE)
        return;
    // A confirm by the Enter key can come in the middle of a drag; ending it first brings _slots
    // up to date.
    onReleaseCard();
    MatchFlow& flow = _app.matchFlow;
    // A copy, because the order is read from the old secret while useShuffle works on the state.
    std::string const old = flow.state._rightNumbers1;
    std::string order;
    // Reads the secret in slot order: with "507" and _slots {2, 3, 1} the result is "075". A '?'
    // stands in for a card the secret does not reach.
    for (int card : _slots)
        order.push_back(static_cast<std::size_t>(card) <= old.size() ? old[static_cast<std::size_t>(card - 1)] : '?');
    if (!flow.items.useShuffle(order))
        return;
    afterLocalUse(ITEM_SHUFFLE);
    removeEyeIcons();
    MatchScreen& screen = _app.matchScreen;
    // Card 1 turns at once; cards 2 and 3 follow after 0.2 and 0.4 seconds.
    screen.showMyNumber(1, true);
    for (int card = 2; card <= 3; ++card)
        flow.scheduleItemStep(
            (card - 1) * REVEAL_STEP_SECONDS, [this, card] { _app.matchScreen.showMyNumber(card, true); });
    screen.drawBoards();
    // A computer opponent is told directly that the order changed, apart from the message to the
    // room.
    if (flow.cpuOpponent())
        flow.cpu.onPlayerShuffle();
    _app.room.sendItemUsing(std::string(ITEM_SHUFFLE), flow.state._rightNumbers1, flow.state._currentTurn);
}

// Replaces one card's digit. Both a card and a digit must be selected, and the rules have the last
// word before anything on screen changes.
void ItemPanel::useChange()
{
    if (_openDialog != ITEM_CHANGE || _changeCard == 0 || _changeDigit == 0)
        return;
    MatchFlow& flow = _app.matchFlow;
    // Local copies, since the delayed step runs after the dialog is closed, when reopening it
    // would already have reset the fields.
    int const card = _changeCard;
    char const digit = _changeDigit;
    if (!flow.items.useChange(card - 1, digit))
        return;
    afterLocalUse(ITEM_CHANGE);
    MatchScreen& screen = _app.matchScreen;
    screen.showMyNumber(card, true);
    flow.scheduleItemStep(
        EYE_AFTER_CHANGE_SECONDS, [this, card, digit] { showEyeIcon(card, std::string(1, classLetter(digit)), true); });
    screen.drawBoards();
    if (flow.cpuOpponent())
        flow.cpu.onPlayerChange(card - 1, digit);
    // The whole number is sent as it stands after the use, not just the card and digit that
    // changed.
    _app.room.sendItemUsing(std::string(ITEM_CHANGE), flow.state._rightNumbers1, flow.state._currentTurn);
}

} // namespace vexlo
