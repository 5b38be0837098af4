/*
 * Runs a countdown against a stored end time and settles what its expiry means. A repeating tick
 * compares the clock with that end, refreshes the shown seconds, gives the warning once and
 * finally runs the caller's end action; the judge methods choose between loss, win and draw.
 * _countdownTimerRunning marks a countdown in progress and a non-zero _countdownTimer marks it as
 * ticking, so a deactivation can drop the timer and keep the countdown.
 */
#include "match/Countdown.h"

#include "app/App.h"
#include "app/NetworkTest.h"
#include "app/SoundEffects.h"
#include "match/ActivationRules.h"
#include "match/MatchFlow.h"
#include "match/MatchScreen.h"

#include <cmath>

namespace vexlo {

double Countdown::nowMs() const
{
    return _app.loop.clock().nowMs();
}

void Countdown::startCountdown(double seconds, EndAction end, Grace grace)
{
    stopCountdown();
    _alertLastMinutes = false;
    _backgroundTimeUp = false;
    _countdownCallback = std::move(end);
    _grace = grace;
    show(static_cast<int>(std::ceil(seconds)));
    _countdownEndTime = nowMs() + seconds * 1000;
    startTimer();
    _countdownTimerRunning = true;
}

void Countdown::stopCountdown()
{
    _countdownEndTime = 0;
    _countdownCallback = {};
    _grace = Grace::None;
    cancelTimer();
    _countdownTimerRunning = false;
}

void Countdown::startTimer()
{
    cancelTimer();
    _countdownTimer = _app.loop.every(_timers, TICK_MS, [this] { countdown(); });
}

void Countdown::cancelTimer()
{
    if (_countdownTimer != 0)
        _app.loop.cancel(_countdownTimer);
    _countdownTimer = 0;
}

bool Countdown::concernsLocalPlayer() const
{
    MatchState const& state = _app.matchFlow.state;
    // In turn 0 the countdown concerns this player only until _rightNumbers1 is filled; later
    // turns go by _currentPlayer.
    if (state._currentTurn == 0)
        return state._rightNumbers1.empty();
    return state._currentPlayer == 1;
}

void Countdown::show(int seconds)
{
    _shownSeconds = seconds;
    _app.matchScreen.setCountdownText(std::to_string(seconds), seconds <= WARNING_SECONDS);
}

void Countdown::countdown()
{
    if (!_countdownTimerRunning)
        return;
    if (_app.activation._isDeactivated) {
        // The end time stays; the return decides what the time away did to it.
        cancelTimer();
        return;
    }
    double const now = nowMs();
    if (now < _countdownEndTime) {
        // Rounded up, so 9300 ms left shows 10 and 50 ms left shows 1; 0 appears only at expiry.
        // Several ticks in a row see the value 10, hence the flag that lets the warning through
        // once.
        int const remaining = static_cast<int>(std::ceil((_countdownEndTime - now) / 1000));
        show(remaining);
        if (remaining == WARNING_SECONDS && !_alertLastMinutes) {
            _alertLastMinutes = true;
            if (concernsLocalPlayer()) {
                _app.sound.playSE(SoundEffects::_countDownSE);
                _app.sound.playHaptic();
            }
        }
        return;
    }
    // With the grace, an end at 50000 ms fires on the first tick from 51000 on; until then the
    // last shown number stays.
    if (_grace == Grace::OneSecond && now < _countdownEndTime + GRACE_MS)
        return;
    show(0);
    // Moved out first, because stopCountdown clears the stored callback.
    EndAction const end = std::move(_countdownCallback);
    // Stopped before the end action runs, so that the action may start the next countdown.
    stopCountdown();
    if (end)
        end();
}

void Countdown::judgeFixedInitNum()
{
    MatchFlow& flow = _app.matchFlow;
    ActivationRules const& activation = _app.activation;
    // The first matching case decides, so a missing number loses whatever the other conditions
    // say.
    if (flow.state._rightNumbers1.empty()) {
        flow.loseGame("timeoutForInitNum");
    } else if (activation._leftDuringPreCountdown) {
        flow.loseGame("leftDuringPreCountdown");
    } else if (_backgroundTimeUp) {
        flow.loseGame("backgroundTimeUp");
    } else if (flow._sentInitNumDate && nowMs() - *flow._sentInitNumDate > LATE_CONFIRM_MS) {
        // The opponent never delivered its secret.
        flow.winGame();
    } else {
        // Reached when _sentInitNumDate is unset or too recent: sent 1200 ms ago gives this draw,
        // 2000 ms ago the win above.
        flow.drawGameForOffline();
    }
}

void Countdown::judgeOppTimeUpReally()
{
    MatchFlow& flow = _app.matchFlow;
    // The test answers up to its give-up later; by then this match may have ended and another
    // begun. The verdict belongs to this match alone.
    auto const match = flow.currentMatch();
    _app.network.testNetwork(
        [&flow, match] {
            if (match)
                flow.winGame();
        },
        [&flow, match] {
            if (match)
                flow.drawGameForOffline();
        });
}

void Countdown::checkBoardShown()
{
    if (!_app.matchScreen.boardShown(1))
        _app.matchFlow.drawGameForOffline();
}

void Countdown::pauseForDeactivation()
{
    if (!_countdownTimerRunning)
        return;
    // Drops the result of an earlier absence, so the flag speaks only of the latest one.
    _backgroundTimeUp = false;
    cancelTimer();
}

void Countdown::resumeAfterActivation()
{
    if (!_countdownTimerRunning)
        return;
    // Set before the ticking restarts, so an end action run by a later tick, such as
    // judgeFixedInitNum, already sees it.
    if (nowMs() >= _countdownEndTime)
        _backgroundTimeUp = true;
    startTimer();
}

} // namespace vexlo
