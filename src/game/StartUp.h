#pragma once
// The entry of the game: the launch script, then one second later `initApp`, which ends with
// the home screen under the splash and the sign-in running. Also the penalty for a random
// match interrupted by closing the game and the diagnostic tap on the version text.
//
// Order matters: the launch script runs at the end of the App's construction, when every
// service exists; initApp runs once, from a delayed call of the tween engine.

#include "app/GameArea.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Events.h"
#include "runtime/SceneBinder.h"
#include "runtime/TextField.h"

#include <array>

namespace vexlo {

class StartUp : public GameArea {
public:
    static constexpr double INIT_APP_DELAY_SECONDS = 1;
    static constexpr int TEST_INFO_TAPS = 13;

    using GameArea::GameArea;

    void launchScript();
    // Binds the home's objects that the start-up sets, once, right after the screens are built.
    void bind(SceneBinder const& home);
    void callInitApp();
    void initApp();
    void showForcedExit();
    void showLoadingTodayRanking();
    void switchTestMode();
    bool initAppDone() const { return _initAppDone; }

    int _tapCount = 0;

private:
    // The parts of a mode panel of the home that the start-up sets.
    struct PanelView {
        Bound<Button> btn_ranking;
        Bound<TextField> tf_ranking;
        Bound<TextField> tf_todayRating;
        Bound<TextField> tf_todayWins;
    };
    struct View {
        Bound<DisplayObject> mc_caution;
        Bound<TextField> tf_version;
        Bound<TextField> tf_uid;
        std::array<PanelView, 3> panels;
    };

    bool _initAppDone = false;
    HandlerId _versionTap = 0;
    View _view;
};

} // namespace vexlo
