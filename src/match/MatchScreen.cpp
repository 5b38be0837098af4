#include "match/MatchScreen.h"

#include "app/App.h"
#include "app/ScoreText.h"
#include "match/MatchDisplayHelpers.h"

#include <array>

namespace vexlo {

namespace {

constexpr std::array<double, 4> SLOT_X_3 = {138, 224, 310, 329};
constexpr std::array<double, 4> SLOT_X_4 = {119, 189, 259, 329};
constexpr std::array<double, 4> CARD_X_3 = {37, 123, 209, 240};
constexpr std::array<double, 4> CARD_X_4 = {6, 84, 162, 240};
constexpr double BACK_LABEL_OFFSET = 11;

std::uint32_t modeColor(RuleMode mode)
{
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

Container& MatchScreen::game() const
{
    return _app.screens.game();
}

// ---- reset ----

void MatchScreen::initGameView()
{
    MatchFlow& flow = _app.matchFlow;
    Localizer const& lang = _app.localizer;
    PlayerData& data = _app.data;
    Container& screen = game();
    bindKeyboard();
    RuleMode const mode = flow.ruleMode();
    bool const single = flow._gameMode == GameMode::Single;

    layoutForNumberLength(vexlo::numberLength(mode));
    Shape& background = part<Shape>("mc_bg");
    background.clear();
    background.setFill(modeColor(mode));
    background.drawRect(-106, -125, 852, 1386);

    // The local panel.
    auto& player1 = part<Container>("mc_player1");
    player1.requireAs<TextField>("tf_nickname").setText(data._nickname);
    _app.profileIcons.showProfileIcon(player1.requireAs<Container>("mc_profile"), data._currentChara);
    _app.profileIcons.showAvatarFrame(player1.requireAs<Container>("mc_framePreview"), data._currentFrame);
    _app.profileIcons.showWallpaper(player1.requireAs<Container>("mc_playerBG"), data._currentWallpaper);
    _app.profileIcons.showCrownIcon(player1.requireAs<Container>("mc_crown"), _app.profileIcons.getNumCrowns(mode));
    std::string rate;
    if (flow._gameMode == GameMode::Random) {
        std::string const season = seasonKey(_app._currentSeason);
        rate = lang.text("レート: ", "Rating: ") + numberText(data.seasonRating(mode, season));
    }
    player1.requireAs<TextField>("tf_rate").setText(rate);

    // The opponent's panel: the computer at once, a remote player once matchmaking presents him.
    auto& player2 = part<Container>("mc_player2");
    if (single) {
        player2.requireAs<TextField>("tf_nickname").setText(lang.text("コンピュータ", "Computer"));
        _app.profileIcons.showProfileIcon(player2.requireAs<Container>("mc_profile"), "CPU");
        _app.profileIcons.showAvatarFrame(player2.requireAs<Container>("mc_framePreview"), "0");
        player2.requireAs<TextField>("tf_rate").setText(
            lang.text("強さ: ", "Level: ") + std::to_string(flow._cpuLevel));
        player2.setVisible(true);
    } else {
        player2.requireAs<TextField>("tf_nickname").setText("");
        player2.requireAs<TextField>("tf_rate").setText("");
        player2.setVisible(false);
    }

    messages.resetLargeMessage(single ? "" : lang.text("相手を検索中", "Searching"));

    remove10KeyListeners();
    part<Container>("mc_buttons").setVisible(single);
    part<Container>("mc_buttonsBG").setVisible(single);
    part<TextField>("mc_buttonsBG.tf_countdown").setVisible(true);
    part<DisplayObject>("mc_buttonsBG.mc_clockFace").setVisible(true);
    showWaiting(false);
    part<DisplayObject>("mc_buttonsCover").setVisible(false);

    if (single) {
        attachBackButton(
            BACK_BUTTON_Y, [this](Event* tap) { _app.matchFlow.confirmQuitGame(tap); }, lang.text("やめる", "Quit"));
    } else {
        // Matchmaking attaches its own cancel to the back button while searching.
        detachBackButton();
        attachBackButton(BACK_BUTTON_Y, {}, lang.text("やめる", "Cancel"));
    }

    setOrderLabels(true);
    for (auto* panel : {&player1, &player2}) {
        panel->requireAs<Container>("mc_order").setVisible(false);
        for (int card = 1; card <= 4; ++card)
            panel->requireAs<TextField>("mc_card" + std::to_string(card) + ".tf_number").setText("");
    }
    bool const four = mode == RuleMode::Four;
    for (int card = 1; card <= 4; ++card) {
        auto& cover = player2.require("mc_hiddenCard" + std::to_string(card));
        cover.setVisible(card <= 3 || four);
        bringToFront(cover);
    }
    for (int side = 1; side <= 2; ++side) {
        auto& status = part<TextField>("tf_status" + std::to_string(side));
        status.setText(lang.text("考え中…", "Thinking..."));
        status.setVisible(false);
    }
    boards.resetBoards();
    stopBlinks();
    setPlayMessage("");
    clearSlots();
    part<Button>("mc_buttons.btn_enter").setVisible(false);
    part<TextField>("mc_buttons.tf_enter").setVisible(false);
    part<TextField>("mc_buttons.tf_enter").setText(lang.text("決定", "Enter"));
    setCountdownText("", false);
    hideEmoteButton();

    _app.results.hideResultUI();
    initItemModeUI();
    initEmoteUI();
    screen.setVisible(true);
}

void MatchScreen::layoutForNumberLength(int length)
{
    bool const four = length == 4;
    auto const& slotX = four ? SLOT_X_4 : SLOT_X_3;
    auto const& cardX = four ? CARD_X_4 : CARD_X_3;
    for (int i = 0; i < 4; ++i) {
        TextField& field = slot(i + 1);
        field.setX(slotX[i]);
        if (i == 3)
            field.setVisible(four);
    }
    for (char const* panelName : {"mc_player1", "mc_player2"}) {
        auto& panel = part<Container>(panelName);
        for (int i = 0; i < 4; ++i) {
            std::string const number = std::to_string(i + 1);
            for (std::string const& name : {"mc_card" + number, "mc_hiddenCard" + number}) {
                DisplayObject* object = panel.child(name);
                if (!object)
                    continue;
                object->setX(cardX[i]);
                if (i == 3)
                    object->setVisible(four);
            }
        }
    }
}

void MatchScreen::initItemModeUI()
{
    MatchState& state = _app.matchFlow.state;
    state._selectedItems1.clear();
    state._usedItems1.clear();
    state._selectedItems2.clear();
    state._usedItems2.clear();
    part<TextField>("tf_selectItems").setVisible(false);
    auto& alert = part<TextField>("tf_itemAlert");
    alert.setVisible(false);
    if (!_app.localizer.japanese())
        alert.setText("Select 2 items to\ntap Enter button");
}

void MatchScreen::hideItemDialog(Event*)
{
    // The item dialogs come with the item mode; until then only the keypad cover is theirs.
    if (!emoteDialogOpen())
        part<DisplayObject>("mc_buttonsCover").setVisible(false);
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
    auto& order1 = part<Container>("mc_player1.mc_order");
    auto& order2 = part<Container>("mc_player2.mc_order");
    order1.requireAs<TextField>("tf").setText(localFirst ? first : second);
    order2.requireAs<TextField>("tf").setText(localFirst ? second : first);
    order1.setVisible(true);
    order2.setVisible(true);
}

void MatchScreen::showStatus(int side, bool shown)
{
    part<TextField>("tf_status" + std::to_string(side)).setVisible(shown);
}

void MatchScreen::setCountdownText(std::string const& text, bool alert)
{
    auto& field = part<TextField>("mc_buttonsBG.tf_countdown");
    field.setText(text);
    if (alert)
        DisplayUtils::setExistingTextColor({&field}, COUNTDOWN_ALERT_COLOR);
}

// ---- back button ----

void MatchScreen::attachBackButton(double y, std::function<void(Event*)> action, std::string const& label)
{
    auto& back = part<Button>("btn_back");
    auto& backLabel = part<TextField>("tf_back");
    back.setY(y);
    backLabel.setY(y + BACK_LABEL_OFFSET);
    backLabel.setText(label);
    back.setVisible(true);
    backLabel.setVisible(true);
    detachBackButton();
    if (!action)
        return;
    _backAction = std::move(action);
    listenTap(_app.displayUtils, back, _backHandler, [this](Event& tap) {
        auto act = _backAction;
        if (act)
            act(&tap);
    });
}

void MatchScreen::detachBackButton()
{
    unlistenTap(_app.displayUtils, part<Button>("btn_back"), _backHandler);
    _backAction = {};
}

void MatchScreen::hideBackButton()
{
    detachBackButton();
    part<Button>("btn_back").setVisible(false);
    part<TextField>("tf_back").setVisible(false);
}

void MatchScreen::bindKeyboard()
{
    if (_escape != 0)
        return;
    keypad.bindKeyboard();
    _escape = _app.keyboard.onKey([this](KeyInput const& input) {
        if (input.key == KeyCode::Escape && game().visible())
            onEscape();
    });
}

// Escape closes what is open on top before it acts as the back button.
void MatchScreen::onEscape()
{
    if (_app.matchFlow.quitDialogOpen()) {
        _app.matchFlow.closeQuitDialog();
        return;
    }
    if (emotes.emoteDialogOpen()) {
        emotes.hideEmoteDialog(nullptr);
        return;
    }
    auto& back = part<Button>("btn_back");
    if (!_backAction || !back.visible() || _backHandler == 0)
        return;
    Event event;
    event.type = EventType::Tap;
    event.target = event.currentTarget = &back;
    auto action = _backAction;
    action(&event);
}

void MatchScreen::playHaptic()
{
    _app.sound.playHaptic();
}

} // namespace vexlo
