/*
 * Prepares the match screen for a game and keeps its shared controls in order. bind resolves the
 * named objects and lets the parts bind theirs from the same root; everything else relies on that.
 * initGameView then wipes what the last match left, sets the layout and panels for the mode, and
 * shows the screen at the end. The back button and the Escape key share one stored action, so
 * attaching or detaching it changes both at once. Sides and cards count from 1 in the calls, while
 * the arrays behind them count from 0.
 */
#include "match/MatchScreen.h"

#include "app/App.h"
#include "app/Localizer.h"
#include "app/ScoreText.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "match/MatchDisplayHelpers.h"
#include "match/MatchFlow.h"
#include "match/MatchResults.h"
#include "progression/ProfileIcons.h"

#include <array>

namespace vexlo {

namespace {

// Left edges of the keypad slots and cards for three and four digits. Three-digit slots and cards
// are 86 apart; with four digits slots are 70 apart and cards 78. The last entry is the same in
// both layouts, so the fourth object keeps its place and is merely hidden when there are three
// digits.
constexpr std::array<double, 4> SLOT_X_3 = {138, 224, 310, 329};
constexpr std::array<double, 4> SLOT_X_4 = {119, 189, 259, 329};
constexpr std::array<double, 4> CARD_X_3 = {37, 123, 209, 240};
constexpr std::array<double, 4> CARD_X_4 = {6, 84, 162, 240};
constexpr double BACK_LABEL_OFFSET = 11;

std::uint32_t modeColor(RuleMode mode)
{
    // Normal falls out of the switch to the colour below it; without a default label a compiler
    // can point out an unhandled new mode.
    switch (mode) {
    case RuleMode::Item:
        return 0x003366;
    case RuleMode::Four:
        return 0x0093A0;
    case RuleMode::Normal:
        break;
    }
    return 0x6197D8;
}

} // namespace

void MatchScreen::bind(SceneBinder const& game)
{
    _view.game = game.root();
    game.bind(_view.mc_bg, "mc_bg");
    for (int side = 1; side <= 2; ++side) {
        // Names bound through this binder are relative to the side's panel, so one set of names
        // serves both mc_player1 and mc_player2.
        SceneBinder const panel = game.under("mc_player" + std::to_string(side));
        PlayerPanel& player = _view.players[static_cast<std::size_t>(side - 1)];
        player.panel = panel.root();
        panel.bind(player.tf_nickname, "tf_nickname");
        panel.bind(player.tf_rate, "tf_rate");
        panel.bind(player.mc_profile, "mc_profile");
        panel.bind(player.mc_framePreview, "mc_framePreview");
        panel.bind(player.mc_order, "mc_order");
        panel.bind(player.tf_order, "mc_order.tf");
        panel.bind(player.mc_playerBG, "mc_playerBG");
    }
    game.bind(_view.mc_buttons, "mc_buttons");
    game.bind(_view.btn_enter, "mc_buttons.btn_enter");
    game.bind(_view.tf_enter, "mc_buttons.tf_enter");
    game.bind(_view.mc_buttonsBG, "mc_buttonsBG");
    game.bind(_view.tf_countdown, "mc_buttonsBG.tf_countdown");
    game.bind(_view.mc_clockFace, "mc_buttonsBG.mc_clockFace");
    game.bind(_view.mc_buttonsCover, "mc_buttonsCover");
    game.bind(_view.statuses[0], "tf_status1");
    game.bind(_view.statuses[1], "tf_status2");
    game.bind(_view.btn_back, "btn_back");
    game.bind(_view.tf_back, "tf_back");

    // The parts receive the binder of the whole screen, not of a panel, and look up their own
    // objects in it.
    keypad.bind(game);
    boards.bind(game);
    messages.bind(game);
    emotes.bind(game);
    items.bind(game);
}

Container& MatchScreen::game() const
{
    return *_view.game;
}

// ---- reset ----

void MatchScreen::initGameView()
{
    // The order of the steps below matters in places: some calls show objects that a later step
    // hides again, and the layout has to be set before the covers are restored.
    MatchFlow& flow = _app.matchFlow;
    Localizer const& lang = _app.localizer;
    PlayerData& data = _app.data;
    Container& screen = game();
    // Takes effect on the first reset only; later calls return at once.
    bindKeyboard();
    RuleMode const mode = flow.ruleMode();
    bool const single = flow._gameMode == GameMode::Single;

    layoutForNumberLength(vexlo::numberLength(mode));
    Shape& background = *_view.mc_bg;
    // Clearing first keeps the rectangle of the previous mode from remaining under the new one.
    // The new one reaches from x -106 to 746 and from y -125 to 1261.
    background.clear();
    background.setFill(modeColor(mode));
    background.drawRect(-106, -125, 852, 1386);

    // The local panel.
    PlayerPanel const& player1 = _view.players[0];
    player1.tf_nickname->setText(data._nickname);
    _app.profileIcons.showProfileIcon(*player1.mc_profile, data._currentChara);
    _app.profileIcons.showAvatarFrame(*player1.mc_framePreview, data._currentFrame);
    _app.profileIcons.showWallpaper(*player1.mc_playerBG, data._currentWallpaper);
    _app.profileIcons.showCrownIcon(*player1.mc_profile, _app.profileIcons.getNumCrowns(mode), data._currentFrame);
    std::string rate;
    // Only a random match has a rating line, read under the current season's key for this rule
    // mode. In the other modes the empty text removes a rating left from an earlier match.
    if (flow._gameMode == GameMode::Random) {
        std::string const season = seasonKey(_app._currentSeason);
        rate = lang.text("レート: ", "Rating: ") + numberText(data.seasonRating(mode, season));
    }
    player1.tf_rate->setText(rate);

    // The opponent's panel: the computer at once, a remote player once matchmaking presents him.
    PlayerPanel const& player2 = _view.players[1];
    // Nothing of an earlier online opponent stays: his crown and his wallpaper go.
    _app.profileIcons.removeCrownIcon(*player2.mc_profile);
    _app.profileIcons.showWallpaper(*player2.mc_playerBG, "0");
    if (single) {
        player2.tf_nickname->setText(lang.text("コンピュータ", "Computer"));
        _app.profileIcons.showProfileIcon(*player2.mc_profile, "CPU");
        _app.profileIcons.showAvatarFrame(*player2.mc_framePreview, "0");
        player2.tf_rate->setText(lang.text("強さ: ", "Level: ") + std::to_string(flow._cpuLevel));
        player2.panel->setVisible(true);
    } else {
        // The online panel stays hidden with empty lines until showOpponentPanel fills it, so no
        // former opponent shows during the search.
        player2.tf_nickname->setText("");
        player2.tf_rate->setText("");
        player2.panel->setVisible(false);
    }

    messages.resetLargeMessage(single ? "" : lang.text("相手を検索中", "Searching"));

    remove10KeyListeners();
    _view.mc_buttons->setVisible(single);
    _view.mc_buttonsBG->setVisible(single);
    // Undoes the hiding done by MatchResults::showResult; the countdown text itself is emptied
    // further down.
    _view.tf_countdown->setVisible(true);
    _view.mc_clockFace->setVisible(true);
    showWaiting(false);
    _view.mc_buttonsCover->setVisible(false);

    if (single) {
        attachBackButton(
            BACK_BUTTON_Y, [this](Event* tap) { _app.matchFlow.confirmQuitGame(tap); }, lang.text("やめる", "Quit"));
    } else {
        // Matchmaking attaches its own cancel to the back button while searching.
        detachBackButton();
        // An empty action shows the button and its label without any reaction to a tap or to
        // Escape.
        attachBackButton(BACK_BUTTON_Y, {}, lang.text("やめる", "Cancel"));
    }

    // setOrderLabels also makes the markers visible, so the loop below has to come after it to
    // hide them until the order of play is known.
    setOrderLabels(true);
    for (int side = 1; side <= 2; ++side) {
        _view.players[static_cast<std::size_t>(side - 1)].mc_order->setVisible(false);
        // Runs over all four cards even in a three-digit mode, so a fourth digit from an earlier
        // Four match cannot reappear later.
        for (int card = 1; card <= 4; ++card)
            boards.cardNumber(side, card).setText("");
    }
    bool const four = mode == RuleMode::Four;
    // layoutForNumberLength sets the visibility of the fourth cover alone, so covers one to three
    // are shown again here. Bringing them to the front keeps the opponent's cards hidden beneath
    // them.
    for (int card = 1; card <= 4; ++card) {
        DisplayObject& cover = *boards.hiddenCard(2, card);
        cover.setVisible(card <= 3 || four);
        bringToFront(cover);
    }
    for (int side = 1; side <= 2; ++side) {
        TextField& status = *_view.statuses[static_cast<std::size_t>(side - 1)];
        status.setText(lang.text("考え中…", "Thinking..."));
        status.setVisible(false);
    }
    boards.resetBoards();
    stopBlinks();
    setPlayMessage("");
    clearSlots();
    _view.btn_enter->setVisible(false);
    _view.tf_enter->setVisible(false);
    _view.tf_enter->setText(lang.text("決定", "Enter"));
    setCountdownText("", false);
    hideEmoteButton();

    // Removes the marks, lines and listeners of the previous result, which would otherwise remain
    // over the new match.
    _app.results.hideResultUI();
    initItemModeUI();
    initEmoteUI();
    screen.setVisible(true);
}

void MatchScreen::layoutForNumberLength(int length)
{
    // Any length other than 4 gets the three-digit layout. For 3 the cards stand at 37, 123 and
    // 209; for 4 at 6, 84, 162 and 240.
    bool const four = length == 4;
    auto const& slotX = four ? SLOT_X_4 : SLOT_X_3;
    auto const& cardX = four ? CARD_X_4 : CARD_X_3;
    for (int i = 0; i < 4; ++i) {
        TextField& field = slot(i + 1);
        field.setX(slotX[i]);
        // Only the fourth slot changes visibility; the others are merely moved.
        if (i == 3)
            field.setVisible(four);
    }
    for (int side = 1; side <= 2; ++side) {
        for (int i = 0; i < 4; ++i) {
            // The local panel has no covers over its cards.
            for (DisplayObject* object :
                {static_cast<DisplayObject*>(&boards.card(side, i + 1)), boards.hiddenCard(side, i + 1)}) {
                if (!object)
                    continue;
                // A card and its cover get the same x, so the cover keeps lying exactly over the
                // digit it hides.
                object->setX(cardX[i]);
                if (i == 3)
                    object->setVisible(four);
            }
        }
    }
}

void MatchScreen::initItemModeUI()
{
    items.initItemModeUI();
}

void MatchScreen::hideItemDialog(Event* tap)
{
    items.hideItemDialog(tap);
}

void MatchScreen::stopBlinks()
{
    _app.displayUtils.stopBlink();
    _app.displayUtils.stopBlink2();
    // The blinking marker says that someone is thinking: once nobody is (a move entered, a
    // match over by time-out or quit), the board keeps only what was played.
    boards.clearThinking();
}

// ---- panels and status ----

void MatchScreen::setOrderLabels(bool localFirst)
{
    Localizer const& lang = _app.localizer;
    std::string const first = lang.text("先手", "1st");
    std::string const second = lang.text("後手", "2st");
    PlayerPanel const& player1 = _view.players[0];
    PlayerPanel const& player2 = _view.players[1];
    player1.tf_order->setText(localFirst ? first : second);
    player2.tf_order->setText(localFirst ? second : first);
    // Showing the markers is part of this call, so a caller that wants only the texts must hide
    // them afterwards.
    player1.mc_order->setVisible(true);
    player2.mc_order->setVisible(true);
}

void MatchScreen::showStatus(int side, bool shown)
{
    // The check comes before the subtraction: side 0 would otherwise turn into a huge index and
    // read outside the array.
    if (side < 1 || side > 2)
        throw LookupError("mc_game: no status " + std::to_string(side));
    _view.statuses[static_cast<std::size_t>(side - 1)]->setVisible(shown);
}

void MatchScreen::setCountdownText(std::string const& text, bool alert)
{
    TextField& field = *_view.tf_countdown;
    field.setText(text);
    if (alert)
        DisplayUtils::setExistingTextColor({&field}, COUNTDOWN_ALERT_COLOR);
}

// ---- back button ----

void MatchScreen::showOpponentPanel(std::string const& nickname, std::string const& chara, std::string const& frame,
    std::string const& wallpaper, int crowns, std::string const& rateText)
{
    PlayerPanel const& player2 = _view.players[1];
    player2.tf_nickname->setText(nickname);
    _app.profileIcons.showProfileIcon(*player2.mc_profile, chara);
    _app.profileIcons.showAvatarFrame(*player2.mc_framePreview, frame);
    _app.profileIcons.showWallpaper(*player2.mc_playerBG, wallpaper);
    _app.profileIcons.showCrownIcon(*player2.mc_profile, crowns, frame);
    player2.tf_rate->setText(rateText);
}

bool MatchScreen::backButtonShown() const
{
    return _view.btn_back->visible();
}

void MatchScreen::attachBackButton(double y, std::function<void(Event*)> action, std::string const& label)
{
    Button& back = *_view.btn_back;
    TextField& backLabel = *_view.tf_back;
    back.setY(y);
    // The label is a separate object and has to follow the button: y 1060 puts it at 1071, and the
    // result screen's 918 puts it at 929.
    backLabel.setY(y + BACK_LABEL_OFFSET);
    backLabel.setText(label);
    back.setVisible(true);
    backLabel.setVisible(true);
    // Must come before the new action is stored, since detaching empties _backAction. It also
    // drops the previous listener, so one tap never runs two actions.
    detachBackButton();
    if (!action)
        return;
    _backAction = std::move(action);
    listenTap(_app.displayUtils, back, _backHandler, [this](Event& tap) {
        // Runs a copy because the action may detach or replace itself: goHome, for example,
        // reaches detachBackButton, which would destroy the stored function while it is still
        // running.
        auto act = _backAction;
        if (act)
            act(&tap);
    });
}

void MatchScreen::detachBackButton()
{
    // The button stays visible and merely stops reacting; hideBackButton is the call that also
    // takes it off the screen.
    unlistenTap(_app.displayUtils, *_view.btn_back, _backHandler);
    _backAction = {};
}

void MatchScreen::hideBackButton()
{
    detachBackButton();
    _view.btn_back->setVisible(false);
    _view.tf_back->setVisible(false);
}

void MatchScreen::bindKeyboard()
{
    // The listener id doubles as the mark that the keyboard is bound. With a second Escape
    // listener, one key press could close a dialog and then also trigger the back button.
    if (_escape != 0)
        return;
    keypad.bindKeyboard();
    items.bindKeyboard();
    _escape = _app.keyboard.onKey([this](KeyInput const& input) {
        if (input.key == KeyCode::Escape && game().visible())
            onEscape();
    });
}

// Escape closes what is open on top before it acts as the back button.
void MatchScreen::onEscape()
{
    // Each press handles one layer and returns, so with a dialog open the back action is reached
    // by a later press at the earliest.
    if (_app.matchFlow.quitDialogOpen()) {
        _app.matchFlow.closeQuitDialog();
        return;
    }
    if (emotes.emoteDialogOpen()) {
        emotes.hideEmoteDialog(nullptr);
        return;
    }
    if (items.dialogOpen()) {
        items.hideItemDialog(nullptr);
        return;
    }
    Button& back = *_view.btn_back;
    // Escape does no more than a tap could: it needs an action, a visible button and an attached
    // listener. After leaveResultScreen has detached the button, the key does nothing during the
    // fade.
    if (!_backAction || !back.visible() || _backHandler == 0)
        return;
    // Stands in for a real tap, so actions that test for null behave as if the button was pressed,
    // click sound included. It lives only for this call, so an action must not keep the pointer.
    Event event;
    event.type = EventType::Tap;
    event.target = event.currentTarget = &back;
    // Copied for the same reason as in the tap listener: the action may clear _backAction while it
    // runs.
    auto action = _backAction;
    action(&event);
}

void MatchScreen::playHaptic()
{
    _app.sound.playHaptic();
}

} // namespace vexlo
