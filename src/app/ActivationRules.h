#pragma once
// Leaving and returning: what the game does on the application's deactivate and activate
// events and on network changes (pausing everything, the rules that make a player who left
// a running match lose it, the connectivity test before a return counts).

#include "app/GameArea.h"

namespace vexlo {

class ActivationRules : public GameArea {
public:
    using GameArea::GameArea;

    // Registered at start-up; they only set `_isBackground`.
    void onForeground();
    void onBackground();
    // The deactivate handling proper; enabled at the end of the ad chain.
    void enableDeactivateHandling();
    void onDeactivate();
    void onActivate();
    void networkChangeHandler(bool reachable);

    bool _isBackground = false;
    bool _isDeactivated = false;
    double _deactivateTime = 0;
    bool _duringPreCountdown = false;
    int _leftCountDuringPreCountdown = 0;
    bool _leftDuringPreCountdown = false;
};

} // namespace vexlo
