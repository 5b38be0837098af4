#pragma once
// The entry of the game: the launch script, then one second later `initApp`, which ends with
// the home screen under the splash and the sign-in running. Also the penalty for a random
// match interrupted by closing the game and the diagnostic tap on the version text.

#include "app/GameArea.h"

namespace vexlo {

class StartUp : public GameArea {
public:
    using GameArea::GameArea;

    void launchScript();
    void callInitApp();
    void initApp();
    void showForcedExit();
    void showLoadingTodayRanking();
    void switchTestMode();

    int _tapCount = 0;
    bool _testInfoShown = false;
};

} // namespace vexlo
