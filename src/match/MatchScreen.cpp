#include "match/MatchScreen.h"

#include "app/App.h"
#include "app/ScoreText.h"
#include "net/Backend.h"

#include <algorithm>
#include <cctype>

namespace vexlo {

namespace {

constexpr std::array<double, 4> SLOT_X_3 = {138, 224, 310, 329};
constexpr std::array<double, 4> SLOT_X_4 = {119, 189, 259, 329};
constexpr std::array<double, 4> CARD_X_3 = {37, 123, 209, 240};
constexpr std::array<double, 4> CARD_X_4 = {6, 84, 162, 240};
constexpr double BOARD1_FROM_X = -396;
constexpr double BOARD2_FROM_X = 746;
constexpr double BOARD_SLIDE_SECONDS = 0.4;
constexpr double BACK_LABEL_OFFSET = 11;
constexpr double EMOTE_SCALE = 0.5;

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

void bringToFront(DisplayObject& object)
{
    if (Container* parent = object.parent())
        parent->setChildIndex(object, parent->numChildren() - 1);
}

} // namespace

Container& MatchScreen::game() const
{
    Container& screen = _app.screens.game();
    if (!_keyboardBound)
        const_cast<MatchScreen*>(this)->bindKeyboard();
    return screen;
}

int MatchScreen::numberLength() const
{
    return _app.matchFlow.state.numberLength();
}

TextField& MatchScreen::slot(int index) const
{
    return part<TextField>("mc_buttons.tf_number" + std::to_string(index));
}

Button& MatchScreen::key(char digit) const
{
    return part<Button>(std::string("mc_buttons.btn_") + digit);
}

TextField& MatchScreen::boardCell(int side, std::string const& column, int turn) const
{
    return part<TextField>("mc_board" + std::to_string(side) + ".tf_" + column + std::to_string(turn));
}

// ---- reset ----

void MatchScreen::initGameView()
{
    MatchFlow& flow = _app.matchFlow;
    Localizer const& lang = _app.localizer;
    PlayerData& data = _app.data;
    Container& screen = game();
    RuleMode const mode = flow.ruleMode();
    bool const single = flow._gameMode == "single";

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
    _app.profileIcons.showCrownIcon(
        player1.requireAs<Container>("mc_crown"), _app.profileIcons.getNumCrowns(std::string(ruleModeName(mode))));
    std::string rate;
    if (flow._gameMode == "random") {
        std::string const season = seasonKey(_app._currentSeason);
        rate = lang.text("レート: ", "Rating: ") + numberText(data.seasonRating(ruleModeName(mode), season));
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

    auto& largeMessage = part<TextField>("tf_largeMessage");
    _largeMessageJob.abort();
    largeMessage.setText(single ? "" : lang.text("相手を検索中", "Searching"));
    largeMessage.setX(0);
    largeMessage.setVisible(true);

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
        auto& board = part<Container>("mc_board" + std::to_string(side));
        _boardSlides[side - 1].abort();
        board.setVisible(false);
        board.requireAs<TextField>("tf_title")
            .setText(side == 1 ? lang.text("あなたの推理", "Your guess") : lang.text("相手の推理", "Opp's guess"));
        for (int turn = 1; turn <= MAX_TURNS; ++turn) {
            for (char const* column : {"turn", "hit", "blow"}) {
                TextField& cell = boardCell(side, column, turn);
                cell.setText("");
                cell.setBackground(false);
            }
        }
    }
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

void MatchScreen::initEmoteUI()
{
    Localizer const& lang = _app.localizer;
    hideEmoteDialog();
    auto& dialog = part<Container>("mc_emoteDialog");
    dialog.requireAs<TextField>("tf_title").setText(lang.text("エモートを送る", "Emote"));
    dialog.requireAs<TextField>("tf_close").setText(lang.text("とじる", "Close"));
    for (int id = 0; id < 4; ++id) {
        auto& slot = dialog.requireAs<Container>("mc_emote" + std::to_string(id));
        std::string const asset = "Emote" + std::to_string(id);
        if (!slot.child("picture") && _app.library.hasSymbol(asset)) {
            DisplayObject& picture = _app.displayUtils.addAsset(asset, "picture", slot);
            picture.setMouseEnabled(false);
        }
    }
    for (char const* panelName : {"mc_player1", "mc_player2"}) {
        auto& panel = part<Container>(panelName);
        for (int id = 0; id < 4; ++id)
            _app.displayUtils.remove(panel.child("icon_emote" + std::to_string(id)));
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

// ---- keypad ----

void MatchScreen::tapHandler(DisplayObject& object, HandlerId& id, std::function<void(Event&)> handler)
{
    if (id != 0)
        return;
    id = _app.displayUtils.addMouseListener(object, EventType::Tap, std::move(handler));
}

void MatchScreen::untapHandler(DisplayObject& object, HandlerId& id)
{
    if (id == 0)
        return;
    _app.displayUtils.removeMouseListener(object, EventType::Tap, id);
    id = 0;
}

void MatchScreen::add10KeyListeners(bool setupMode)
{
    _keypadOn = true;
    _setupMode = setupMode;
    for (int digit = 0; digit <= 9; ++digit) {
        Button& button = key(static_cast<char>('0' + digit));
        button.setVisible(true);
        tapHandler(button, _handlers.keyHandlers[digit], [this](Event& tap) { inputNumber(tap); });
    }
    auto& del = part<Button>("mc_buttons.btn_delete");
    del.setVisible(true);
    tapHandler(del, _handlers.deleteHandler, [this](Event& tap) { deleteNumber(&tap); });
    tapHandler(part<Button>("mc_buttons.btn_enter"), _handlers.enterHandler, [this](Event& tap) { confirm(&tap); });
    showEmoteButton();
}

void MatchScreen::remove10KeyListeners()
{
    _keypadOn = false;
    for (int digit = 0; digit <= 9; ++digit) {
        Button& button = key(static_cast<char>('0' + digit));
        button.setVisible(false);
        untapHandler(button, _handlers.keyHandlers[digit]);
    }
    auto& del = part<Button>("mc_buttons.btn_delete");
    del.setVisible(false);
    untapHandler(del, _handlers.deleteHandler);
    auto& enter = part<Button>("mc_buttons.btn_enter");
    enter.setVisible(false);
    part<TextField>("mc_buttons.tf_enter").setVisible(false);
    untapHandler(enter, _handlers.enterHandler);
}

void MatchScreen::confirm(Event* tap)
{
    if (!_keypadOn)
        return;
    if (_setupMode)
        _app.matchFlow.fixInitNumbers(tap);
    else
        _app.matchFlow.enterNumbers(tap);
}

void MatchScreen::inputNumber(Event& tap)
{
    DisplayObject const* keyObject = tap.currentTarget ? tap.currentTarget : tap.target;
    if (!keyObject || keyObject->name().size() != 5)
        return;
    inputDigit(keyObject->name().back());
}

void MatchScreen::inputDigit(char digit)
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

void MatchScreen::onSlotFilled(int index)
{
    MatchState const& state = _app.matchFlow.state;
    auto& alert = part<TextField>("tf_itemAlert");
    auto showConfirm = [this] {
        part<Button>("mc_buttons.btn_enter").setVisible(true);
        part<TextField>("mc_buttons.tf_enter").setVisible(true);
    };
    if (index == 3) {
        std::size_t const items = state._selectedItems1.size() + state._usedItems1.size();
        if (state._ruleMode == RuleMode::Item && items < 2) {
            alert.setVisible(true);
        } else if (state._ruleMode != RuleMode::Four) {
            alert.setVisible(false);
            showConfirm();
        }
    } else if (index == 4) {
        alert.setVisible(false);
        showConfirm();
    }
}

void MatchScreen::deleteNumber(Event*)
{
    if (!_keypadOn)
        return;
    for (int index = numberLength(); index >= 1; --index) {
        TextField& field = slot(index);
        if (field.text() == "-")
            continue;
        char const digit = field.text().empty() ? '\0' : field.text()[0];
        field.setText("-");
        if (index >= 3) {
            part<Button>("mc_buttons.btn_enter").setVisible(false);
            part<TextField>("mc_buttons.tf_enter").setVisible(false);
        }
        _app.sound.playSE(SoundEffects::_clickSE);
        if (std::isdigit(static_cast<unsigned char>(digit)))
            key(digit).setVisible(true);
        return;
    }
}

std::string MatchScreen::enteredNumber() const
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

void MatchScreen::clearSlots()
{
    for (int index = 1; index <= 4; ++index)
        clearSlot(index);
}

void MatchScreen::clearSlot(int index)
{
    slot(index).setText("-");
}

void MatchScreen::bindKeyboard()
{
    _keyboardBound = true;
    _app.keyboard.onText([this](TextInput const& input) {
        if (!_keypadOn || !_app.screens.game().visible())
            return;
        for (char const c : input.utf8) {
            if (std::isdigit(static_cast<unsigned char>(c)))
                inputDigit(c);
        }
    });
    _app.keyboard.onKey([this](KeyInput const& input) {
        Container& screen = _app.screens.game();
        if (!screen.visible())
            return;
        switch (input.key) {
        case KeyCode::Backspace:
            deleteNumber(nullptr);
            break;
        case KeyCode::Enter: {
            auto& enter = part<Button>("mc_buttons.btn_enter");
            if (!_keypadOn || !enter.visible())
                return;
            Event event;
            event.type = EventType::Tap;
            event.target = event.currentTarget = &enter;
            confirm(&event);
            break;
        }
        case KeyCode::Escape: {
            if (_app.matchFlow.quitDialogOpen()) {
                _app.matchFlow.closeQuitDialog();
                return;
            }
            if (emoteDialogOpen()) {
                hideEmoteDialog(nullptr);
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
            break;
        }
        default:
            break;
        }
    });
}

// ---- cards and boards ----

void MatchScreen::showMyNumber(int card, bool keepKeypad)
{
    std::string const& secret = _app.matchFlow.state._rightNumbers1;
    auto& cardObject = part<Container>("mc_player1.mc_card" + std::to_string(card));
    std::size_t const index = static_cast<std::size_t>(card - 1);
    cardObject.requireAs<TextField>("tf_number").setText(index < secret.size() ? secret.substr(index, 1) : "");
    if (!keepKeypad)
        clearSlot(card);
    bringToFront(cardObject);
    _app.displayUtils.stamp(cardObject);
}

void MatchScreen::showOppsNumber(int card)
{
    std::string const& secret = _app.matchFlow.state._rightNumbers2;
    auto& player2 = part<Container>("mc_player2");
    auto& cardObject = player2.requireAs<Container>("mc_card" + std::to_string(card));
    std::size_t const index = static_cast<std::size_t>(card - 1);
    cardObject.requireAs<TextField>("tf_number").setText(index < secret.size() ? secret.substr(index, 1) : "");
    player2.require("mc_hiddenCard" + std::to_string(card)).setVisible(false);
    bringToFront(cardObject);
    _app.displayUtils.stamp(cardObject);
}

void MatchScreen::showBothBoards()
{
    setPlayMessage("");
    for (int side = 1; side <= 2; ++side) {
        auto& board = part<Container>("mc_board" + std::to_string(side));
        board.setVisible(true);
        double const from = side == 1 ? BOARD1_FROM_X : BOARD2_FROM_X;
        double const to = side == 1 ? BOARD1_X : BOARD2_X;
        board.setX(from);
        _boardSlides[side - 1].abort();
        _boardSlides[side - 1] = _app.tweens.start(
            Tween(BOARD_SLIDE_SECONDS, Ease::QuarticOut).fromTo(&board, TweenProperty::X, from, to));
    }
}

bool MatchScreen::boardShown(int side) const
{
    return part<Container>("mc_board" + std::to_string(side)).visible();
}

void MatchScreen::drawBoardLine(int side, int turn)
{
    MatchState const& state = _app.matchFlow.state;
    BoardLine const& line = state.board(side).line(turn);
    TextField& guess = boardCell(side, "turn", turn);
    TextField& hits = boardCell(side, "hit", turn);
    TextField& blows = boardCell(side, "blow", turn);
    // New text brings back each cell's own colour; the states below are drawn on top of it.
    guess.setText(line.guessCell(state._ruleMode));
    hits.setText(line.hits ? std::to_string(*line.hits) : "");
    blows.setText(line.blows ? std::to_string(*line.blows) : "");
    hits.setBackground(false);
    if (line.hasGuess())
        DisplayUtils::setExistingTextSpacing({&guess}, GUESS_LETTER_SPACING);
    if (line.stale) {
        DisplayUtils::setExistingTextColor({&guess, &hits, &blows}, STALE_COLOR);
    } else if (line.hits && *line.hits == state.numberLength()) {
        DisplayUtils::setExistingTextColor({&hits}, ALL_HIT_COLOR);
        hits.setBackground(true);
        hits.setBackgroundColor(0xFFF1B8);
    }
}

void MatchScreen::drawBoards()
{
    for (int side = 1; side <= 2; ++side) {
        for (int turn = 1; turn <= MAX_TURNS; ++turn)
            drawBoardLine(side, turn);
    }
}

void MatchScreen::showThinkingOnBoard()
{
    MatchState& state = _app.matchFlow.state;
    if (state._currentTurn < 1 || state._currentTurn > MAX_TURNS)
        return;
    state.showThinkingOnBoard();
    drawBoardLine(state._currentPlayer, state._currentTurn);
    // The empty keypad panel shows that the opponent is thinking.
    showWaiting(state._currentPlayer == 2);
    _app.displayUtils.startBlink2(boardCell(state._currentPlayer, "turn", state._currentTurn));
}

// ---- messages ----

void MatchScreen::slideInLargeMessage(std::string const& text, std::optional<std::uint32_t> color)
{
    _app.sound.playSE(SoundEffects::_countDownSE);
    int const turn = _app.matchFlow.state._currentTurn;
    auto& message = part<TextField>("tf_largeMessage");
    message.setY(turn >= 7 && turn <= 9 ? LARGE_MESSAGE_Y_LATE_TURNS : LARGE_MESSAGE_Y);
    message.setText(text);
    if (color)
        DisplayUtils::setExistingTextColor({&message}, *color);
    message.setVisible(true);
    _largeMessageJob.abort();
    WeakHandle<DisplayObject> target(&message);
    _largeMessageJob = _app.tweens.start(Tween(0.3, Ease::QuinticOut)
                                             .fromTo(&message, TweenProperty::X, -640, -5)
                                             .then(1)
                                             .fromTo(&message, TweenProperty::X, -5, 5)
                                             .then(0.3, Ease::QuinticIn)
                                             .fromTo(&message, TweenProperty::X, 5, 640)
                                             .onComplete([target] {
                                                 if (DisplayObject* object = target.get())
                                                     object->setVisible(false);
                                             }));
}

void MatchScreen::showPlayMessage(std::string const& text)
{
    auto& message = part<TextField>("tf_message");
    message.setText(text);
    _app.displayUtils.startBlink(message);
}

void MatchScreen::setPlayMessage(std::string const& text)
{
    part<TextField>("tf_message").setText(text);
}

void MatchScreen::showWaiting(bool shown)
{
    part<DisplayObject>("mc_buttonsBG.mc_waiting").setVisible(shown);
}

void MatchScreen::stopBlinks()
{
    _app.displayUtils.stopBlink();
    _app.displayUtils.stopBlink2();
    // The blinking marker says that someone is thinking: once nobody is (a move entered, a
    // match over by time-out or quit), the board keeps only what was played.
    MatchState& state = _app.matchFlow.state;
    for (int side = 1; side <= 2; ++side) {
        HistoryBoard& board = state.board(side);
        for (int turn = 1; turn <= board.lineCount(); ++turn) {
            if (!board.line(turn).thinking)
                continue;
            board.setThinking(turn, false);
            if (turn <= MAX_TURNS)
                drawBoardLine(side, turn);
        }
    }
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
    tapHandler(back, _backHandler, [this](Event& tap) {
        auto act = _backAction;
        if (act)
            act(&tap);
    });
}

void MatchScreen::detachBackButton()
{
    untapHandler(part<Button>("btn_back"), _backHandler);
    _backAction = {};
}

void MatchScreen::hideBackButton()
{
    detachBackButton();
    part<Button>("btn_back").setVisible(false);
    part<TextField>("tf_back").setVisible(false);
}

// ---- emotes ----

void MatchScreen::showEmoteButton()
{
    MatchFlow const& flow = _app.matchFlow;
    std::string const& setting = _app.data._emoteSetting;
    bool const shown
        = (flow._gameMode == "friend" && setting != "off") || (flow._gameMode == "random" && setting == "on");
    if (!shown) {
        hideEmoteButton();
        return;
    }
    auto& button = part<Button>("mc_buttons.btn_showEmote");
    button.setVisible(true);
    tapHandler(button, _emoteButtonHandler, [this](Event& tap) { showEmoteDialog(&tap); });
}

void MatchScreen::hideEmoteButton()
{
    auto& button = part<Button>("mc_buttons.btn_showEmote");
    button.setVisible(false);
    untapHandler(button, _emoteButtonHandler);
}

bool MatchScreen::emoteDialogOpen() const
{
    return part<Container>("mc_emoteDialog").visible();
}

void MatchScreen::showEmoteDialog(Event*)
{
    _app.sound.playSE(SoundEffects::_clickSE);
    auto& dialog = part<Container>("mc_emoteDialog");
    dialog.setVisible(true);
    auto& cover = part<DisplayObject>("mc_buttonsCover");
    cover.setVisible(true);
    cover.setMouseEnabled(true);
    for (int id = 0; id < 4; ++id) {
        tapHandler(dialog.require("mc_emote" + std::to_string(id)), _emoteHandlers[id],
            [this](Event& tap) { sendEmote(tap); });
    }
    tapHandler(dialog.require("btn_close"), _emoteCloseHandler, [this](Event& tap) { hideEmoteDialog(&tap); });
}

void MatchScreen::hideEmoteDialog(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    auto& dialog = part<Container>("mc_emoteDialog");
    for (int id = 0; id < 4; ++id)
        untapHandler(dialog.require("mc_emote" + std::to_string(id)), _emoteHandlers[id]);
    untapHandler(dialog.require("btn_close"), _emoteCloseHandler);
    dialog.setVisible(false);
    part<DisplayObject>("mc_buttonsCover").setVisible(false);
}

void MatchScreen::sendEmote(Event& tap)
{
    DisplayObject const* emote = tap.currentTarget ? tap.currentTarget : tap.target;
    std::string const prefix = "mc_emote";
    if (!emote || emote->name().rfind(prefix, 0) != 0)
        return;
    std::string const id = emote->name().substr(prefix.size());
    MatchFlow& flow = _app.matchFlow;
    _app.sound.playSE(SoundEffects::_clickSE);
    hideEmoteDialog(nullptr);
    hideEmoteButton();
    emoteFlight(part<Container>("mc_player1"), id, 60, 320, false);
    _app.room.sendEmoteSending(id, flow.state._currentTurn);
    flow._usedEmotes = true;
    _app.backend->analytics().logEvent("send_emote", {{"emoteID", id}, {"gameMode", flow._gameMode}});
}

void MatchScreen::onReceiveEmote(std::string const& emoteId)
{
    MatchFlow const& flow = _app.matchFlow;
    std::string const& setting = _app.data._emoteSetting;
    if (flow._gameMode == "single" || setting == "off" || (flow._gameMode == "random" && setting != "on"))
        return;
    _app.sound.playSE(SoundEffects::_clickSE);
    emoteFlight(part<Container>("mc_player2"), emoteId, 260, 0, true);
}

void MatchScreen::emoteFlight(Container& panel, std::string const& id, double fromX, double toXBase, bool fromRight)
{
    std::string const name = "icon_emote" + id;
    std::string const asset = "Emote" + id;
    DisplayObject* icon = panel.child(name);
    if (!icon) {
        if (!_app.library.hasSymbol(asset))
            return;
        icon = &_app.displayUtils.addAsset(asset, name, panel);
        icon->setScaleX(EMOTE_SCALE);
        icon->setScaleY(EMOTE_SCALE);
        icon->setMouseEnabled(false);
    }
    bringToFront(*icon);
    _app.tweens.killTweensOf(icon);
    double const width = icon->width();
    double const toX = fromRight ? width / 2 : toXBase - width / 2;
    icon->setVisible(true);
    icon->setRotation(0);
    _app.tweens.start(Tween(0.6, Ease::CubicOut)
                          .fromTo(icon, TweenProperty::X, fromX, toX)
                          .fromTo(icon, TweenProperty::Y, 60, 220)
                          .fromTo(icon, TweenProperty::Alpha, 0.8, 1));
    double const rock = fromRight ? -12 : 12;
    TweenHandle rocking = _app.tweens.start(
        Tween(0.4, Ease::CubicInOut).fromTo(icon, TweenProperty::Rotation, -rock, rock).repeat(REPEAT_FOREVER).yoyo());
    WeakHandle<DisplayObject> target(icon);
    _app.tweens.delayedCall(_alive, 1.6, [this, rocking, target]() mutable {
        rocking.abort();
        DisplayObject* object = target.get();
        if (!object)
            return;
        _app.tweens.start(
            Tween(0.6, Ease::CubicOut).fromTo(object, TweenProperty::Alpha, object->alpha(), 0).onComplete([target] {
                if (DisplayObject* faded = target.get())
                    faded->setVisible(false);
            }));
    });
}

void MatchScreen::playHaptic()
{
    _app.sound.playHaptic();
}

} // namespace vexlo
