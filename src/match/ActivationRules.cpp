/*
 * Turns the application's leave and return events and network changes into one paused state.
 * Leaving freezes the tweens and a running countdown, notes the clock and listens for the return.
 * The return first runs a connectivity test; once that succeeds, completeReturn thaws everything
 * and applies the penalties for the time away. _isDeactivated guards both directions.
 */
#include "match/ActivationRules.h"

#include "app/App.h"
#include "app/Covers.h"
#include "app/NetworkTest.h"
#include "match/Countdown.h"
#include "match/MatchFlow.h"
#include "match/MatchScreen.h"
#include "online/Matchmaking.h"
#include "online/TimeCheck.h"
#include "progression/MissionsScreen.h"
#include "ranking/RemoteConfigs.h"

namespace vexlo {

void ActivationRules::onForeground()
{
    _isBackground = false;
}

void ActivationRules::onBackground()
{
    _isBackground = true;
}

void ActivationRules::enableDeactivateHandling()
{
    if (_enabled)
        return;
    _enabled = true;
    // When already deactivated or suspended, nothing is registered here; completeReturn or
    // resumeDeactivateHandling does it later, since both check _enabled.
    if (!_isDeactivated && !_suspended)
        listenForDeactivate();
}

void ActivationRules::suspendDeactivateHandling()
{
    _suspended = true;
    stopListening(_deactivateListener);
}

void ActivationRules::resumeDeactivateHandling()
{
    if (!_suspended)
        return;
    _suspended = false;
    if (_enabled && !_isDeactivated)
        listenForDeactivate();
}

void ActivationRules::listenForDeactivate()
{
    if (!_deactivateListener)
        _deactivateListener = _app.lifecycle.onDeactivate([this] { onDeactivate(); });
}

void ActivationRules::stopListening(ListenerId& id)
{
    if (id)
        _app.lifecycle.remove(id);
    id = 0;
}

void ActivationRules::onDeactivate()
{
    if (_isDeactivated)
        return;
    _isDeactivated = true;
    stopListening(_deactivateListener);
    _app.tweens.pauseAll();
    if (_duringPreCountdown)
        ++_leftCountDuringPreCountdown;
    // Remembered so that the return restarts only a countdown that was running when the player
    // left.
    _countdownPaused = _app.countdown._countdownTimerRunning;
    if (_countdownPaused)
        _app.countdown.pauseForDeactivation();
    // A search still waiting in the list ends here: the player is not there to play.
    if (_app.matchFlow._currentGameState == RoomState::WaitingMatching && _app.matchScreen.backButtonShown())
        _app.matchmaking.cancelSearching();
    _deactivateTime = _app.loop.clock().nowMs();
    if (!_activateListener)
        _activateListener = _app.lifecycle.onActivate([this] { onActivate(); });
}

void ActivationRules::onActivate()
{
    if (!_isDeactivated)
        return;
    // On failure _isDeactivated and the activate listener stay as they are, so a later event can
    // try again.
    _app.network.testNetwork([this] { completeReturn(); }, [this] { _app.covers.showOfflineError(); });
}

void ActivationRules::completeReturn()
{
    // The test may end after another return completed it (an activate event and a network
    // return in a row).
    if (!_isDeactivated)
        return;
    _isDeactivated = false;
    // The screen shows the day's state afresh when it is opened again.
    _app.missions.hideMissions();
    _app.timeCheck.testTimeIsCorrect([this] { _app.missions.updateMissions(); });
    _app.covers.hideError();
    stopListening(_activateListener);
    _app.configs.getConfigs();

    // Measured after the connectivity test, so waiting behind the offline error counts too: left
    // at 10000 ms and completed at 16500 ms gives 6500, over the limit of 6000.
    double const away = _app.loop.clock().nowMs() - _deactivateTime;
    // A clock set back while away gives a negative time: that counts as having left too.
    if (_duringPreCountdown && _deactivateTime != 0) {
        // A first absence of 3000 ms is forgiven, a second of the same length is not. The flag
        // only records this; Countdown::judgeFixedInitNum turns it into a loss.
        if (_leftCountDuringPreCountdown >= 2 || away >= BACKGROUND_LIMIT_MS || away < 0)
            _leftDuringPreCountdown = true;
    }
    _app.tweens.resumeAll();
    if (_countdownPaused) {
        _countdownPaused = false;
        _app.countdown.resumeAfterActivation();
    }
    if (_app.matchFlow._duringGame && away >= BACKGROUND_LIMIT_MS)
        _app.matchFlow.loseGame("backgroundTimeUp");
    _deactivateTime = 0;
    if (_enabled && !_suspended)
        listenForDeactivate();
}

void ActivationRules::networkChangeHandler(bool reachable)
{
    // A change seen in the background is ignored; a deactivated game runs its own connectivity
    // test on the activate event.
    if (_isBackground)
        return;
    if (reachable) {
        if (_isDeactivated)
            onActivate();
        return;
    }
    _app.covers.showOfflineError();
    if (!_isDeactivated)
        onDeactivate();
}

} // namespace vexlo
