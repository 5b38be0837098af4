#pragma once
// The one wall-clock countdown of a match: 20 s to choose the secret, 60 s (80 s with four
// digits) per move, ticking every 100 ms, with the ten-second warning, the end actions and
// what leaving the game does to it.

#include "app/GameArea.h"

#include <functional>

namespace vexlo {

class Countdown : public GameArea {
public:
    using EndAction = std::function<void()>;
    using GameArea::GameArea;

    void startCountdown(double seconds, EndAction end = {});
    void stopCountdown();
    void judgeFixedInitNum();
    void judgeOppTimeUpReally();
    void checkBoardShown();

    // Deactivation: clears `_backgroundTimeUp` and pauses the ticking; the end time stays.
    void pauseForDeactivation();
    // Return: `_backgroundTimeUp` when the end time has passed, and the ticking restarts.
    void resumeAfterActivation();

    double _countdownEndTime = 0;
    bool _countdownTimerRunning = false;
    bool _alertLastMinutes = false;
    bool _backgroundTimeUp = false;
};

} // namespace vexlo
