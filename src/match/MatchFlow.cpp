/*
 * Runs a match from the choice of numbers through the alternating turns to its result, against the
 * computer or against a player in a room. acceptInitNumbers() opens it, fixInitNumbers() locks the
 * local number and startGame() begins turn 1. A guess is then written and scored, and
 * judgeResult() either passes the turn through goNextTurn() or ends the match through endWith().
 * The flag _duringGame guards these entries, since timers, taps and room messages can arrive after
 * the end. Delayed steps are kept in a list, so that closing a match or opening a new one can
 * cancel them together.
 */
#include "match/MatchFlow.h"

#include "app/App.h"
#include "app/Localizer.h"
#include "app/SoundEffects.h"
#include "match/ActivationRules.h"
#include "match/Countdown.h"
#include "match/MatchResults.h"
#include "match/MatchScreen.h"
#include "online/RoomProtocol.h"

#include <algorithm>

namespace vexlo {

namespace {

// The steps after the local number is fixed run on one time line: cards at 0, 0.2 and 0.4 seconds,
// the computer's items at 0.8, the boards at 0.9 and the start at 1.3.
constexpr double REVEAL_STEP_SECONDS = 0.2;
constexpr double CPU_ITEMS_SHOWN_SECONDS = 0.8;
constexpr double BOARDS_SHOWN_SECONDS = 0.9;
constexpr double START_SECONDS = 1.3;
constexpr double OPPONENT_COUNTDOWN_DELAY_SECONDS = 1;

struct EndMessage {
    char const* result;
    char const* reason;
    char const* ja;
    char const* en;
};

// What the play-message line says at the end of a match.
constexpr EndMessage END_MESSAGES[] = {
    {"win", "allHit", "あなたの勝ち！", "You win!"},
    {"win", "", "あなたの勝ち！", "You win!"},
    {"win", "noResponse", "相手がオフラインになりました", "Opponent turned offline"},
    {"lose", "3Hit", "あなたの負け…", "You lose..."},
    {"lose", "", "時間切れです…", "Time's up..."},
    {"lose", "timeoutForInitNum", "時間切れです…", "Time's up..."},
    {"lose", "leftDuringPreCountdown", "放置中に相手が不戦勝", "Offline for seconds"},
    {"lose", "backgroundTimeUp", "一定時間放置のため終了", "Offline for seconds"},
    {"draw", "", "引き分けです", "Draw"},
    {"draw", "badConnection", "通信不良のため終了しました", "Game ended for bad connection"},
};

// Looks for the exact pair first, then for the same result with an empty reason. "win" with an
// unknown reason thus gives "You win!", but "lose" with one gives "Time's up...", so a new way to
// lose needs its own row.
EndMessage const& endMessage(std::string const& result, std::string const& reason)
{
    for (auto const& message : END_MESSAGES) {
        if (result == message.result && reason == message.reason)
            return message;
    }
    // An unknown reason still says who won.
    for (auto const& message : END_MESSAGES) {
        if (result == message.result && std::string_view(message.reason).empty())
            return message;
    }
    // Reached only for an unknown result, as win, lose and draw each have a row with an empty
    // reason. The index names the plain draw row, so it has to change if rows are added above it.
    return END_MESSAGES[8];
}

} // namespace

// The computer opponent is built on this flow's own state, so its guesses and item uses show up in
// the same match that the screen draws.
MatchFlow::MatchFlow(App& app)
    : GameArea(app)
    , cpu(state, app.random)
{
}

// The player's setting, read when a match is set up. The steps of a running match use
// state._ruleMode instead.
RuleMode MatchFlow::ruleMode() const
{
    return _app.data._ruleMode;
}

void MatchFlow::enterSinglePlay()
{
    // Both fields count: startOpponentCountdown() looks at the mode, while the switched flag
    // decides the match kind given to the computer.
    _gameMode = GameMode::Single;
    _switchedCpu = false;
}

void MatchFlow::chooseCpuLevel(int level)
{
    _cpuLevel = level;
}

void MatchFlow::noteEmoteSent()
{
    _usedEmotes = true;
}

// Keeps at most one delayed start alive by ending the old one first. The job runs on _timers and
// is not in the pending list, so cancelPendingSteps() does not reach it; only aborting
// _delayedStartJob does.
void MatchFlow::replaceDelayedStart(double seconds, std::function<void()> step)
{
    _delayedStartJob.abort();
    _delayedStartJob = _app.tweens.delayedCall(_timers, seconds, std::move(step));
}

// Returns true only to the caller that really ended a running match, so a second call does nothing
// and tells its caller so.
bool MatchFlow::closeMatch()
{
    if (!_duringGame)
        return false;
    _duringGame = false;
    hideGameUI();
    _currentGameState = RoomState::None;
    return true;
}

std::string const& MatchFlow::text(std::string const& ja, std::string const& en) const
{
    return _app.localizer.text(ja, en);
}

double MatchFlow::nowMs() const
{
    return _app.loop.clock().nowMs();
}

// ---- delayed steps of the match ----

TweenHandle MatchFlow::scheduleStep(double seconds, std::function<void()> step)
{
    // Finished handles are dropped here, at the next scheduling, which keeps the list from growing
    // over a long match.
    std::erase_if(_pendingSteps, [](TweenHandle const& handle) { return !handle.isRunning(); });
    TweenHandle handle = _app.tweens.delayedCall(_match, seconds, std::move(step));
    _pendingSteps.push_back(handle);
    return handle;
}

void MatchFlow::cancelPendingSteps()
{
    // Each handle is aborted before the list is emptied, as afterwards there would be no way to
    // reach the steps still waiting.
    for (auto& handle : _pendingSteps)
        handle.abort();
    _pendingSteps.clear();
    _match.reset();
}

std::size_t MatchFlow::pendingStepCount() const
{
    // Counts running handles and not the size of the list, which can still hold finished ones
    // until the next scheduleStep().
    return static_cast<std::size_t>(
        std::count_if(_pendingSteps.begin(), _pendingSteps.end(), [](TweenHandle const& h) { return h.isRunning(); }));
}

// ---- set-up ----

void MatchFlow::acceptInitNumbers()
{
    MatchScreen& screen = _app.matchScreen;
    RuleMode const mode = ruleMode();

    _app.activation.endPreCountdown();
    // A new match: nothing left of an earlier one may reach it.
    cancelPendingSteps();
    _duringGame = true;
    // Against the computer the first player is drawn by lot; in a room _firstPlayer keeps the
    // value set before this call.
    if (cpuOpponent())
        _firstPlayer = getRandomInt(1, 2, _app.random);
    state.resetForMatch(mode);
    state._currentPlayer = _firstPlayer;
    // Turn 0 stands for the set-up: fixInitNumbers() works only then, and enterNumbers() only from
    // turn 1 on.
    state._currentTurn = 0;
    cpu.setLevel(_cpuLevel);
    cpu.setMatchKind(_switchedCpu ? CpuMatchKind::Disguised : CpuMatchKind::Single);
    cpu.clearMemory();
    _receivedEmotes.clear();
    _usedEmotes = false;
    screen.showStatus(1, true);
    screen.showStatus(2, true);
    _sentInitNumDate.reset();

    screen.add10KeyListeners(true);
    // Runs out only if the number is not settled in time; the check at the end is left to
    // judgeFixedInitNum().
    _app.countdown.startCountdown(Countdown::SETUP_SECONDS, [this] { _app.countdown.judgeFixedInitNum(); });
    screen.slideInLargeMessage(
        mode == RuleMode::Item ? text("アイテムと数字を決定", "Get ready") : text("最初に数字を決定", "Get ready"));
    screen.showPlayMessage(text("あなたの数字を決めてください", "Choose YOUR Number first"));
    if (mode == RuleMode::Item)
        screen.items.showItemSelectUI();
    if (cpuOpponent()) {
        // The computer pretends to think about its number for a while.
        double const seconds = getRandomNum(2, 6, _app.random);
        // Changes the status display only. The computer's number is not drawn until the local
        // player fixes theirs, and doing that earlier hides the status at once, so this step then
        // repeats it without effect.
        scheduleStep(seconds, [this] { _app.matchScreen.showStatus(2, false); });
    }
}

void MatchFlow::fixInitNumbers(Event* tap)
{
    MatchScreen& screen = _app.matchScreen;
    std::string const number = screen.enteredNumber();
    // Accepts a number once per match: in the set-up, while no local number is fixed and with
    // something entered. A second tap finds _rightNumbers1 filled and stops here.
    if (!_duringGame || state._currentTurn != 0 || !state._rightNumbers1.empty() || number.empty())
        return;
    // In Item Mode the number waits for the items, since both are settled by the same step.
    if (state._ruleMode == RuleMode::Item && !items.choiceComplete())
        return;
    // Without a tap the call did not come from the button, so it makes no click sound.
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    _app.displayUtils.stopBlink();
    screen.remove10KeyListeners();

    _sentInitNumDate = nowMs();
    state._rightNumbers1 = number;
    screen.showStatus(1, false);
    if (state._ruleMode == RuleMode::Item)
        screen.items.showSelectedItems(1);
    screen.showMyNumber(1);
    // Card 1 is already shown, so card 2 follows after 0.2 seconds and card 3 after 0.4.
    for (int card = 2; card <= state.numberLength(); ++card)
        scheduleStep((card - 1) * REVEAL_STEP_SECONDS, [this, card] { _app.matchScreen.showMyNumber(card); });

    if (cpuOpponent()) {
        _app.countdown.stopCountdown();
        screen.showStatus(2, false);
        // Must be filled before the turns begin, because the local player's guesses are scored
        // against it.
        state._rightNumbers2 = getRandomUniqueNum(state.numberLength(), _app.random);
        if (state._ruleMode == RuleMode::Item) {
            cpu.chooseCpuItems();
            scheduleStep(CPU_ITEMS_SHOWN_SECONDS, [this] { _app.matchScreen.items.showSelectedItems(2); });
        }
        scheduleStep(BOARDS_SHOWN_SECONDS, [this] { showBothBoards(); });
        // Kept in both places: cancelPendingSteps() stops it with the other steps, and
        // _delayedStartJob lets it be stopped alone.
        _delayedStartJob = scheduleStep(START_SECONDS, [this] { startGame(); });
        return;
    }
    // The opponent's number is already here, so both sides are ready and the set-up timer has no
    // more use. Otherwise it goes on running while the opponent chooses.
    if (!state._rightNumbers2.empty()) {
        _app.countdown.stopCountdown();
        scheduleStep(Countdown::BOARD_CHECK_SECONDS, [this] { _app.countdown.checkBoardShown(); });
    }
    _app.room.sendInitNum(state._rightNumbers1);
}

void MatchFlow::showBothBoards()
{
    _app.matchScreen.showBothBoards();
}

// ---- turns ----

void MatchFlow::startGame()
{
    // The start comes from a delayed step, and the match may have ended while it waited.
    if (!_duringGame)
        return;
    MatchScreen& screen = _app.matchScreen;
    screen.playHaptic();
    _app.data.setAndStore(_app.data._playCount, _app.data._playCount + 1);
    _app.data.flush();
    state._currentTurn = 1;
    state._currentPlayer = _firstPlayer;
    screen.hideEmoteDialog();
    screen.hideEmoteButton();

    int const seconds = turnTimeSeconds(state._ruleMode);
    if (_firstPlayer == 1) {
        screen.setOrderLabels(true);
        screen.slideInLargeMessage(text("あなたが先手", "You play first"));
        screen.showPlayMessage(text("相手の数字を推理してください", "Guess opponent's number"));
        screen.add10KeyListeners(false);
        _app.countdown.startCountdown(seconds, [this] { loseGame(); });
    } else {
        // Set before the opponent can move, as letOppEnterNumbers() drops a guess in any other
        // state.
        _currentGameState = RoomState::WaitingOppTurn;
        screen.setOrderLabels(false);
        screen.slideInLargeMessage(text("相手が先手", "Opp plays first"));
        screen.showPlayMessage(text("相手は考えています…", "Opponent is thinking..."));
        startOpponentCountdown();
        if (cpuOpponent())
            beginCpuMove();
        else
            _app.room.recheckRoom();
    }
    // Comes after the player and turn are set, because the marker goes into that side's current
    // line.
    screen.showThinkingOnBoard();
}

// Times the opponent's turn in one of three ways. In single play the clock starts at once and
// running out wins the match. A switched computer gets the same rule after a delay of one second.
// In a room the delay is the same, but running out only leads to judgeOppTimeUpReally(), with a
// grace period, since a guess may still be on its way.
void MatchFlow::startOpponentCountdown()
{
    int const seconds = turnTimeSeconds(state._ruleMode);
    if (_gameMode == GameMode::Single) {
        _app.countdown.startCountdown(seconds, [this] { winGame(); });
        return;
    }
    // A delay left from an earlier turn would start a second countdown on top of this one.
    _delayedStartJob.abort();
    if (_switchedCpu) {
        _delayedStartJob = scheduleStep(OPPONENT_COUNTDOWN_DELAY_SECONDS,
            [this, seconds] { _app.countdown.startCountdown(seconds, [this] { winGame(); }); });
    } else {
        _delayedStartJob = scheduleStep(OPPONENT_COUNTDOWN_DELAY_SECONDS, [this, seconds] {
            _app.countdown.startCountdown(
                seconds, [this] { _app.countdown.judgeOppTimeUpReally(); }, Countdown::Grace::OneSecond);
        });
    }
}

void MatchFlow::beginCpuMove()
{
    cpu._cpuRetryCount = 0;
    if (state._ruleMode != RuleMode::Item) {
        scheduleCpuGuess(cpu.runCpuLogic());
        return;
    }
    CpuDecision decision = cpu.runCpuItemLogic();
    // The computer decides on either a plain guess or an item use. After an item the guess comes
    // from the outcome of that use, so it cannot be scheduled yet.
    if (auto const* move = std::get_if<CpuMove>(&decision)) {
        scheduleCpuGuess(*move);
        return;
    }
    CpuItemUse const use = std::get<CpuItemUse>(decision);
    // The two delays add up: 1500 ms for the item and 2000 ms for the guess put the guess 3.5
    // seconds after the turn began.
    scheduleStep(use.delayMs / 1000.0, [this, use] {
        // The turn or the match may be over by now, and applying the item would then change a
        // state it was not chosen for.
        if (!_duringGame || state._currentPlayer != 2)
            return;
        CpuItemOutcome const outcome = cpu.applyItemUse(use);
        _app.matchScreen.items.showCpuItemUse(outcome);
        scheduleCpuGuess(outcome.move);
    });
}

void MatchFlow::scheduleCpuGuess(CpuMove const& move)
{
    std::string const guess = move.guess;
    scheduleStep(move.delayMs / 1000.0, [this, guess] { letCpuEnterNumbers(guess); });
}

// Draws the line of the current turn, so the guess must be scored before this call and the turn
// must not have moved on yet.
void MatchFlow::showJudgement(int side, Score score)
{
    _app.matchScreen.drawBoardLine(side, state._currentTurn);
    if (state.isAllHit(score)) {
        _app.sound.playSE(SoundEffects::_coinSE, 0.5);
        _app.matchScreen.playHaptic();
    }
}

void MatchFlow::enterNumbers(Event* tap)
{
    MatchScreen& screen = _app.matchScreen;
    std::string const guess = screen.enteredNumber();
    // A null tap is fine, but not an empty entry, the set-up or the opponent's turn; without the
    // last check a double tap could write a second guess.
    if (guess.empty() || !_duringGame || state._currentTurn < 1 || state._currentPlayer != 1)
        return;
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    screen.stopBlinks();
    // Stopped before scoring, so that the time limit cannot lose the match for a guess already
    // entered.
    _app.countdown.stopCountdown();
    screen.remove10KeyListeners();
    screen.hideEmoteDialog();
    screen.hideEmoteButton();

    state.writeGuess(guess);
    showJudgement(1, state.judgeAndShowHB(guess, state._rightNumbers2));
    // Against the computer the result is judged here. In a room the guess is sent and the method
    // ends, so the turn does not move on in this call.
    if (cpuOpponent()) {
        judgeResult();
        return;
    }
    _app.room.sendNum(guess, state._currentTurn);
}

void MatchFlow::letCpuEnterNumbers(std::string const& guess)
{
    // A move that was still pending when its match ended never reaches another match.
    if (!_duringGame || state._currentPlayer != 2 || state._currentTurn < 1)
        return;
    _app.matchScreen.stopBlinks();
    _app.countdown.stopCountdown();
    // A fast move can come before the delayed countdown has started; left alone, it would begin to
    // time the opponent during the local player's turn.
    _delayedStartJob.abort();
    // enterCpuGuess() returns the score for the line, so unlike the other two entries there is no
    // writeGuess() here.
    showJudgement(2, cpu.enterCpuGuess(guess));
    judgeResult();
}

void MatchFlow::letOppEnterNumbers(std::string const& guess)
{
    // The state changes right after this check, so the same guess delivered twice counts once.
    if (!_duringGame || _currentGameState != RoomState::WaitingOppTurn)
        return;
    _currentGameState = RoomState::ReceiveOppTurn;
    _app.matchScreen.stopBlinks();
    _app.countdown.stopCountdown();
    _delayedStartJob.abort();
    state.writeGuess(guess);
    showJudgement(2, state.judgeAndShowHB(guess, state._rightNumbers1));
    // Sent before judging, because judgeResult() can raise _currentTurn and the reply would then
    // name the wrong turn.
    _app.room.sendReceiveTurn(state._currentTurn);
    judgeResult();
}

// Decides what follows a scored guess. If player 1 began and finds the number in turn 4, player 2
// still gets a guess in turn 4: a hit there makes a draw, a miss lets player 1 win. Past the first
// check the mover is the second player, so both have had the same number of guesses.
void MatchFlow::judgeResult()
{
    if (!_duringGame)
        return;
    int const mover = state._currentPlayer;
    int const other = mover == 1 ? 2 : 1;
    bool const moverFound = mover == 1 ? state._success1 : state._success2;
    bool const otherFound = other == 1 ? state._success1 : state._success2;
    if (mover == _firstPlayer) {
        // The second player always answers in the same turn, even after an all-hit.
        goNextTurn();
        return;
    }
    if (moverFound && otherFound) {
        drawGame();
    } else if (moverFound || otherFound) {
        // Exactly one side has found the number here, and it need not be the mover.
        int const winner = moverFound ? mover : other;
        if (winner == 1)
            winGame("allHit");
        else
            loseGame("3Hit");
    } else if (state._currentTurn >= MAX_TURNS) {
        drawGame();
    } else {
        goNextTurn();
    }
}

void MatchFlow::goNextTurn()
{
    // Only the second player's move completes a turn. If player 2 began, turn 3 goes to player 2,
    // then player 1, and turn 4 starts with player 2 again. The test needs the side that just
    // moved, so it comes before the switch below.
    if (state._currentPlayer != _firstPlayer)
        state._currentTurn += 1;
    state._currentPlayer = state._currentPlayer == 1 ? 2 : 1;
    _app.matchScreen.clearSlots();
    if (state._currentPlayer == 1)
        showP1Turn();
    else
        showP2Turn();
}

void MatchFlow::showP1Turn()
{
    MatchScreen& screen = _app.matchScreen;
    screen.playHaptic();
    if (!cpuOpponent())
        _currentGameState = RoomState::WaitingMyTurn;
    screen.slideInLargeMessage(text("あなたのターン", "Your turn"));
    screen.showPlayMessage(text("相手の数字を推理してください", "Guess opponent's number"));
    screen.add10KeyListeners(false);
    // Running out of time on the local turn loses, while the same limit on the opponent's turn is
    // handled by startOpponentCountdown().
    _app.countdown.startCountdown(turnTimeSeconds(state._ruleMode), [this] { loseGame(); });
    screen.showThinkingOnBoard();
}

void MatchFlow::showP2Turn()
{
    MatchScreen& screen = _app.matchScreen;
    // Set before the room is checked again below, or a guess found there would be refused.
    if (!cpuOpponent())
        _currentGameState = RoomState::WaitingOppTurn;
    screen.slideInLargeMessage(text("相手のターン", "Opp's turn"));
    screen.showPlayMessage(text("相手は考えています…", "Opponent is thinking..."));
    startOpponentCountdown();
    screen.showThinkingOnBoard();
    if (cpuOpponent())
        beginCpuMove();
    else
        // The opponent may have moved before this device got here.
        _app.room.recheckRoom();
}

// ---- the end ----

void MatchFlow::endWith(std::string const& result, std::string const& reason)
{
    // Several causes can try to end the same match, such as a timer and a last guess; once
    // _duringGame is off, a later one changes neither the message nor the result.
    if (!_duringGame)
        return;
    EndMessage const& message = endMessage(result, reason);
    _app.matchScreen.setPlayMessage(text(message.ja, message.en));
    _app.results.endGame(result, reason);
}

void MatchFlow::winGame(std::string const& reason)
{
    endWith("win", reason);
}

void MatchFlow::loseGame(std::string const& reason)
{
    endWith("lose", reason);
}

void MatchFlow::drawGame(std::string const& reason)
{
    endWith("draw", reason);
}

void MatchFlow::drawGameForOffline()
{
    drawGame("badConnection");
}

void MatchFlow::hideGameUI()
{
    MatchScreen& screen = _app.matchScreen;
    // Aborted on its own, as a job from replaceDelayedStart() is not among the pending steps.
    _delayedStartJob.abort();
    cancelPendingSteps();
    screen.stopBlinks();
    _app.countdown.stopCountdown();
    screen.remove10KeyListeners();
    screen.items.closeForMatchEnd();
    screen.keypad.setVisible(false);
    screen.hideEmoteDialog();
    screen.hideEmoteButton();
    screen.hideBackButton();
    screen.showWaiting(false);
}

// ---- quitting single play ----

void MatchFlow::confirmQuitGame(Event* tap)
{
    // Only asks; the match and its countdown go on behind the dialog, so the match may end before
    // the player answers.
    if (!_duringGame)
        return;
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    auto dialog = _app.displayUtils.createDialog(
        text("確認", "Quit this game?"), text("この対戦を放棄して終了しますか？", "Are you sure you want to quit?"),
        text("終了する", "Quit"), [this](Event& event) { quitGame(&event); }, text("対戦に戻る", "Cancel"),
        [this](Event&) { closeQuitDialog(); });
    _app.displayUtils.attachDialog(std::move(dialog));
    _quitDialogOpen = true;
}

// Leaves for home without endWith(), so no result is judged and no end message is shown.
void MatchFlow::quitGame(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    // Cleared first, so that any guarded step arriving during the clean-up finds no match to act
    // on.
    _duringGame = false;
    hideGameUI();
    _app.results.goHome();
    closeQuitDialog();
}

void MatchFlow::closeQuitDialog()
{
    // disposeDialog() is not told which dialog to close, so the flag makes sure it is called only
    // for the one opened here, and only once.
    if (!_quitDialogOpen)
        return;
    _quitDialogOpen = false;
    _app.displayUtils.disposeDialog();
}

} // namespace vexlo
