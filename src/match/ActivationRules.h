#pragma once
// Leaving and returning: what the game does on the application's deactivate and activate
// events and on network changes (pausing everything, the rules that make a player who left
// a running match lose it, the connectivity test before a return counts).
//
// Once the deactivate handling is enabled, exactly one of the two listeners is registered at a
// time: deactivate while active, activate while deactivated. `_isDeactivated` makes a second
// deactivation (the event and a network loss) count once. Before that, leaving the game only
// toggles `_isBackground`.
//
// Traps: a return is only complete after a successful connectivity test; a failed one keeps
// everything paused behind the offline error until the next activate event or network return.

#include "app/GameArea.h"
#include "runtime/ListenerList.h"

namespace vexlo {

class ActivationRules : public GameArea {
public:
    // Away this long or longer, a running match is lost on return.
    static constexpr double BACKGROUND_LIMIT_MS = 6000;

    using GameArea::GameArea;

    // Registered at start-up; they only set `_isBackground`.
    void onForeground();
    void onBackground();
    // The deactivate handling proper; enabled at the end of the ad chain.
    void enableDeactivateHandling();
    bool deactivateHandlingEnabled() const { return _enabled; }
    // While a full-screen video is up the deactivate event is not listened to: the video may
    // send the game to the background, and coming back from it is not leaving the game.
    void suspendDeactivateHandling();
    void resumeDeactivateHandling();
    void onDeactivate();
    void onActivate();
    void networkChangeHandler(bool reachable);
    // The pairing phase is over: the set-up of the match begins.
    void endPreCountdown() { _duringPreCountdown = false; }
    // A new run has not left any pairing phase yet.
    void resetPreCountdownLeaves() { _leftCountDuringPreCountdown = 0; }

    bool _isBackground = false;
    bool _isDeactivated = false;
    double _deactivateTime = 0;
    bool _duringPreCountdown = false;
    int _leftCountDuringPreCountdown = 0;
    bool _leftDuringPreCountdown = false;

private:
    void completeReturn();
    void listenForDeactivate();
    void stopListening(ListenerId& id);

    bool _enabled = false;
    bool _suspended = false;
    bool _countdownPaused = false;
    ListenerId _deactivateListener = 0;
    ListenerId _activateListener = 0;
};

} // namespace vexlo
