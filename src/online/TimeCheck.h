#pragma once
// The device clock checked against the backend's: after sign-in and on every return to the
// foreground the "date" callable function is asked for the server's time, and while the two
// differ by a minute or more `_timeIsCorrect` stays false, so that whatever depends on the
// calendar day (daily missions, today's rankings, video rewards) is held back.
//
// Outcomes of one check:
// - not signed in, the forced token refresh failing, or an answer without a readable non-zero
//   "result"."timestamp": the clock is trusted and the actions run;
// - a gap of a minute or more either way: the time alert, `_timeIsCorrect` false, no action;
// - no answer at all (offline, refused, timed out): the network alert, `_timeIsCorrect` false,
//   no action.
//
// Not for: the connectivity test (NetworkTest), the day-dependent rules themselves.
// Traps:
// - one check at a time: a call while one is in flight returns at once and its actions are
//   dropped, not queued.
// - the device time compared is the clock's time when the answer arrives.

#include "app/GameArea.h"

#include <functional>

namespace vexlo {

class TimeCheck : public GameArea {
public:
    static constexpr char const* DATE_FUNCTION = "date";
    // A gap of this much or more, either way, is a wrong clock.
    static constexpr double MAX_CLOCK_GAP_MS = 60000;

    using Action = std::function<void()>;
    using GameArea::GameArea;

    void testTimeIsCorrect(Action first = {}, Action second = {});
    void showNetworkError();
    void showTimeError();

    // Whether a device time this far from the server's passes.
    static bool clockGapAcceptable(double serverMs, double deviceMs);

    // A check is in flight.
    bool _nowTestingTime = false;
    // False at launch until a check passes; false again after a failed one.
    bool _timeIsCorrect = false;

private:
    void askServer(Action first, Action second);
    void trustClock(Action const& first, Action const& second);
};

} // namespace vexlo
