#pragma once
// The one wall-clock countdown of a match: 20 s to choose the secret, 60 s (80 s with four
// digits) per move, ticking every 100 ms, with the ten-second warning, the end actions and
// what leaving the game does to it.
//
// The end time is on the wall clock, not a count of ticks, so a stalled frame rate neither
// shortens nor lengthens a move; a tick that finds the game deactivated pauses the timer and
// leaves the end time alone, and the return decides whether the end passed while away.
//
// Trap: the end action runs after the countdown has been stopped, so an end action may start
// the next countdown without the old one stopping it again.

#include "app/GameArea.h"
#include "runtime/EventLoop.h"
#include "runtime/WeakHandle.h"

#include <functional>

namespace vexlo {

class Countdown : public GameArea {
public:
    using EndAction = std::function<void()>;
    // A remote opponent's countdown ends one second late, to give a late move its chance.
    enum class Grace { None, OneSecond };
    static constexpr double TICK_MS = 100;
    static constexpr double GRACE_MS = 1000;
    static constexpr int WARNING_SECONDS = 10;
    static constexpr double SETUP_SECONDS = 20;
    static constexpr double LATE_CONFIRM_MS = 1500;
    static constexpr double BOARD_CHECK_SECONDS = 6;

    using GameArea::GameArea;

    void startCountdown(double seconds, EndAction end = {}, Grace grace = Grace::None);
    void stopCountdown();
    // The 100 ms tick.
    void countdown();
    void judgeFixedInitNum();
    void judgeOppTimeUpReally();
    void checkBoardShown();

    // Deactivation: clears `_backgroundTimeUp` and pauses the ticking; the end time stays.
    void pauseForDeactivation();
    // Return: `_backgroundTimeUp` when the end time has passed, and the ticking restarts.
    void resumeAfterActivation();

    bool timerTicking() const { return _countdownTimer != 0; }
    // Whole seconds shown now (the display's value).
    int shownSeconds() const { return _shownSeconds; }

    double _countdownEndTime = 0;
    bool _countdownTimerRunning = false;
    bool _alertLastMinutes = false;
    bool _backgroundTimeUp = false;

private:
    void startTimer();
    void cancelTimer();
    bool concernsLocalPlayer() const;
    void show(int seconds);
    double nowMs() const;

    EventId _countdownTimer = 0;
    EndAction _countdownCallback;
    Grace _grace = Grace::None;
    int _shownSeconds = 0;
};

} // namespace vexlo
