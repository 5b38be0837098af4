// What the uses of both sides show on the cards and boards, and the opponent's uses.
#include "app/App.h"
#include "app/Localizer.h"
#include "match/ItemPanel.h"
#include "match/MatchDisplayHelpers.h"
#include "match/MatchFlow.h"
#include "match/MatchScreen.h"
#include "rules/ItemNames.h"

namespace vexlo {

namespace {

// itemIndex() picks the entry here, so the order has to match the index it gives each item.
constexpr std::array<char const*, 4> BOARD_ICONS = {"IconHighLow", "IconShot", "IconShuffle", "IconChange"};
// A board icon beside the guess of its line, sized to the line.
constexpr double BOARD_ICON_SIZE = 24;
// Offsets from the line's "turn" cell, since the icon is added to the same parent as that cell.
constexpr double BOARD_ICON_DX = 104;
constexpr double BOARD_ICON_DY = 1;
// Positions within the card itself, as the eye and change icons are children of the card and move
// with it.
constexpr double EYE_X = 44;
constexpr double EYE_Y = -12;
constexpr double EYE_SIZE = 36;
constexpr double CHANGE_ICON_X = 46;
constexpr double CHANGE_ICON_Y = -10;
constexpr double CHANGE_ICON_SIZE = 30;
// Gap between two covers of a Shuffle: card 2 follows after 0.2 seconds and card 3 after 0.4.
constexpr double REVEAL_STEP_SECONDS = 0.2;
constexpr double SHOT_REVEAL_SECONDS = 0.4;
constexpr double CHANGE_ICON_SECONDS = 0.6;

} // namespace

void ItemPanel::message(std::string const& text)
{
    _app.matchScreen.slideInLargeMessage(text, MatchScreen::ITEM_MESSAGE_COLOR);
}

void ItemPanel::clearPlacedIcons()
{
    // The parents own the icons and _placed holds bare pointers to them. An icon destroyed
    // elsewhere must therefore leave this list first, or this loop would reach a dead object.
    for (DisplayObject* icon : _placed) {
        if (Container* parent = icon->parent())
            parent->destroyChild(*icon);
    }
    _placed.clear();
}

// Marks the current turn's line of a side's board with the item used. A call outside a turn, such
// as turn 0 of the set-up, or with an item that has no index, adds nothing.
void ItemPanel::putBoardIcon(int side, std::string_view item, std::string const& digit)
{
    int const index = itemIndex(item);
    int const turn = _app.matchFlow.state._currentTurn;
    // Checked before boardCell(), which throws LookupError for a turn out of range.
    if (index < 0 || turn < 1 || turn > MAX_TURNS)
        return;
    TextField& cell = _app.matchScreen.boardCell(side, "turn", turn);
    Container* board = cell.parent();
    if (!board)
        return;
    auto icon = _app.library.create(BOARD_ICONS[static_cast<std::size_t>(index)]);
    icon->setX(cell.x() + BOARD_ICON_DX);
    icon->setY(cell.y() + BOARD_ICON_DY);
    icon->setWidth(BOARD_ICON_SIZE);
    icon->setHeight(BOARD_ICON_SIZE);
    // Only a use that brings a digit fills the icon's text and shows its cover; for an empty digit
    // both stay as the library made them.
    if (auto* container = dynamic_cast<Container*>(icon.get()); container && !digit.empty()) {
        if (auto* tf = dynamic_cast<TextField*>(container->child("tf")))
            tf->setText(digit);
        if (DisplayObject* cover = container->child("cover"))
            cover->setVisible(true);
    }
    _placed.push_back(&board->addChild(std::move(icon)));
}

// Shows the class letter of one opponent card in place of its cover. The letter is worked out from
// the secret as it stands now, so a use that changes the secret must be applied to the state
// before this call. Cards count from 1: card 2 reads secret[1].
void ItemPanel::showOppsHighLow(int card, bool force)
{
    std::string const& secret = _app.matchFlow.state._rightNumbers2;
    if (card < 1 || static_cast<std::size_t>(card) > secret.size())
        return;
    MatchScreen& screen = _app.matchScreen;
    TextField& number = screen.boards.cardNumber(2, card);
    // Without force a text already on the card stays, so a known digit is not replaced by its
    // vaguer class letter.
    if (force || number.text().empty())
        number.setText(std::string(1, classLetter(secret[static_cast<std::size_t>(card - 1)])));
    // bind() gives side 2 a cover for each card, so the pointer is used without a null check; side
    // 1 would return null here.
    screen.boards.hiddenCard(2, card)->setVisible(false);
    Container& object = screen.boards.card(2, card);
    bringToFront(object);
    _app.displayUtils.stamp(object);
}

// Takes back what was known of an opponent card. Emptying the number matters as much as the cover:
// showOppsHighLow() without force writes only into an empty text.
void ItemPanel::showOppsHiddenCard(int card)
{
    MatchScreen& screen = _app.matchScreen;
    screen.boards.cardNumber(2, card).setText("");
    Container& object = screen.boards.card(2, card);
    if (DisplayObject* icon = object.child("icon_change")) {
        // Out of the list before it is destroyed, or clearPlacedIcons() would later follow a
        // dangling pointer.
        std::erase(_placed, icon);
        object.destroyChild(*icon);
    }
    DisplayObject& cover = *screen.boards.hiddenCard(2, card);
    cover.setVisible(true);
    bringToFront(cover);
    _app.displayUtils.stamp(cover);
}

// Shows on the local player's card what the opponent has learnt of it. The eye is created on first
// use and found again by its name, so a later use changes its text and adds no second eye.
void ItemPanel::showEyeIcon(int card, std::string const& text, bool force)
{
    Container& object = _app.matchScreen.boards.card(1, card);
    auto* eye = dynamic_cast<Container*>(object.child("icon_eye"));
    if (!eye) {
        auto created = _app.library.create("IconEye");
        created->setName("icon_eye");
        created->setX(EYE_X);
        created->setY(EYE_Y);
        created->setWidth(EYE_SIZE);
        created->setHeight(EYE_SIZE);
        eye = dynamic_cast<Container*>(&object.addChild(std::move(created)));
        _placed.push_back(eye);
    }
    auto* label = eye ? dynamic_cast<TextField*>(eye->child("tf")) : nullptr;
    if (!label)
        return;
    // A digit already known stays unless the card itself changed.
    bool const knowsDigit = !label->text().empty() && label->text()[0] >= '0' && label->text()[0] <= '9';
    // A label "5" stays when a class letter arrives later, while a letter gives way to "5". With
    // force the new text wins in both cases.
    if (force || !knowsDigit)
        label->setText(text);
}

// The name check keeps it to one icon per card, even when the same card is changed twice.
void ItemPanel::showChangeIcon(int card)
{
    Container& object = _app.matchScreen.boards.card(2, card);
    if (object.child("icon_change"))
        return;
    auto icon = _app.library.create("IconChange");
    icon->setName("icon_change");
    icon->setX(CHANGE_ICON_X);
    icon->setY(CHANGE_ICON_Y);
    icon->setWidth(CHANGE_ICON_SIZE);
    icon->setHeight(CHANGE_ICON_SIZE);
    _placed.push_back(&object.addChild(std::move(icon)));
}

void ItemPanel::removeEyeIcons()
{
    for (int card = 1; card <= 3; ++card) {
        Container& object = _app.matchScreen.boards.card(1, card);
        // Same order as for the change icon: forget the pointer, then destroy the object.
        if (DisplayObject* eye = object.child("icon_eye")) {
            std::erase(_placed, eye);
            object.destroyChild(*eye);
        }
    }
}

std::string ItemPanel::eyeText(int card) const
{
    // A missing eye or a missing label both read as "", the same as an eye with empty text.
    auto const* eye = dynamic_cast<Container const*>(_app.matchScreen.boards.card(1, card).child("icon_eye"));
    auto const* label = eye ? dynamic_cast<TextField const*>(eye->child("tf")) : nullptr;
    return label ? label->text() : "";
}

bool ItemPanel::hasChangeIcon(int card) const
{
    return _app.matchScreen.boards.card(2, card).child("icon_change") != nullptr;
}

// ---- the opponent's uses ----

void ItemPanel::afterOppUse(std::string_view item, std::string const& digit)
{
    putBoardIcon(2, item, digit);
}

// The four letOppUse methods share one path: oppUse() applies the rules to the match and returns
// an empty result when it refuses, and only an accepted use reaches showCpuItemUse(), which draws
// it just like a use of the computer.
void ItemPanel::letOppUseHighLow()
{
    MatchFlow& flow = _app.matchFlow;
    if (!flow._duringGame)
        return;
    auto const effect = flow.items.oppUse(ITEM_HIGH_LOW, "");
    if (!effect)
        return;
    showCpuItemUse({effect->itemName, effect->highLow});
}

void ItemPanel::letOppUseShot(std::string const& digit)
{
    MatchFlow& flow = _app.matchFlow;
    if (!flow._duringGame)
        return;
    auto const effect = flow.items.oppUse(ITEM_SHOT, digit);
    if (!effect)
        return;
    CpuItemOutcome outcome;
    outcome.itemName = effect->itemName;
    outcome.shotDigit = effect->shot.digit;
    outcome.shotPosition = effect->shot.position;
    showCpuItemUse(outcome);
}

void ItemPanel::letOppUseShuffle(std::string const& newSecret)
{
    MatchFlow& flow = _app.matchFlow;
    // The order matters: outside a match the check stops before oppUse(), so nothing is applied.
    if (!flow._duringGame || !flow.items.oppUse(ITEM_SHUFFLE, newSecret))
        return;
    CpuItemOutcome outcome;
    outcome.itemName = ITEM_SHUFFLE;
    outcome.newSecret = newSecret;
    showCpuItemUse(outcome);
}

void ItemPanel::letOppUseChange(std::string const& newSecret)
{
    MatchFlow& flow = _app.matchFlow;
    if (!flow._duringGame)
        return;
    auto const effect = flow.items.oppUse(ITEM_CHANGE, newSecret);
    if (!effect)
        return;
    CpuItemOutcome outcome;
    outcome.itemName = ITEM_CHANGE;
    outcome.changedPosition = effect->changedPosition;
    outcome.newSecret = newSecret;
    showCpuItemUse(outcome);
}

// Draws a use that is already in the match state, whether it came from the computer or a remote
// player. The board icon goes to the current turn's line, so this has to run before the turn moves
// on.
void ItemPanel::showCpuItemUse(CpuItemOutcome const& outcome)
{
    MatchFlow& flow = _app.matchFlow;
    std::string const& item = outcome.itemName;
    afterOppUse(item, item == ITEM_SHOT ? std::string(1, outcome.shotDigit) : "");
    if (item == ITEM_HIGH_LOW) {
        // Ends at the shorter of three cards and the letters given, so substr() is never asked for
        // a position past the end.
        for (int card = 1; card <= 3 && static_cast<std::size_t>(card) <= outcome.highLow.size(); ++card)
            showEyeIcon(card, outcome.highLow.substr(static_cast<std::size_t>(card - 1), 1));
        message(text("相手がHigh/Low", "Opp: High/Low"));
    } else if (item == ITEM_SHOT) {
        std::string const d(1, outcome.shotDigit);
        // The position counts from 0 and is negative when the digit hit no card: 0 marks card 1,
        // while -1 leaves just the message and the board icon.
        if (outcome.shotPosition >= 0) {
            int const card = outcome.shotPosition + 1;
            // Card and digit are captured by value, because the outcome belongs to the caller and
            // may be gone when the step runs.
            flow.scheduleItemStep(SHOT_REVEAL_SECONDS, [this, card, d] { showEyeIcon(card, d); });
        }
        message(text("相手が" + d + "をShot", "Opp Shot " + d));
    } else if (item == ITEM_SHUFFLE) {
        showOppsHiddenCard(1);
        for (int card = 2; card <= 3; ++card)
            flow.scheduleItemStep((card - 1) * REVEAL_STEP_SECONDS, [this, card] { showOppsHiddenCard(card); });
        // The lines are drawn from the state, so changes the use made to their data become visible
        // only with this redraw.
        _app.matchScreen.drawBoards();
        message(text("相手がShuffle", "Opp: Shuffle"));
    } else if (item == ITEM_CHANGE) {
        // From a position counted from 0 to a card counted from 1: position 2 is card 3.
        int const card = outcome.changedPosition + 1;
        if (card >= 1 && card <= 3) {
            // Forced, since the card may still show the letter or digit of the number that was
            // just replaced.
            showOppsHighLow(card, true);
            flow.scheduleItemStep(CHANGE_ICON_SECONDS, [this, card] { showChangeIcon(card); });
        }
        _app.matchScreen.drawBoards();
        message(text("相手がChange", "Opp: Change"));
    }
}

} // namespace vexlo
