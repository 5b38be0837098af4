#pragma once
// The entry of the game: the launch script, then one second later `initApp`, which ends with
// the home screen under the splash and the sign-in running. Also the penalty for a random
// match interrupted by closing the game and the diagnostic tap on the version text.
//
// Order matters: the launch script runs at the end of the App's construction, when every
// service exists; initApp runs once, from a delayed call of the tween engine.

#include "app/GameArea.h"
#include "runtime/Events.h"

namespace vexlo {

class StartUp : public GameArea {
public:
    static constexpr double INIT_APP_DELAY_SECONDS = 1;
    static constexpr int TEST_INFO_TAPS = 13;

    using GameArea::GameArea;

    void launchScript();
    void callInitApp();
    void initApp();
    void showForcedExit();
    void showLoadingTodayRanking();
    void switchTestMode();
    bool initAppDone() const { return _initAppDone; }

    int _tapCount = 0;

private:
    void startSignIn();

    bool _initAppDone = false;
    HandlerId _versionTap = 0;
};

} // namespace vexlo
