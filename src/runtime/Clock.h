#pragma once
// Where the game reads the time of day. Wall-clock milliseconds since the Unix epoch, with
// a fraction so that frame times (1000/60 ms apart) are exact.
//
// RealClock reads the system clock, which the user may set back or forward at any moment:
// game rules that compare two readings must expect that. VirtualClock moves only when told
// (the event loop moves it while it steps virtual time), so tests and scripted runs replay
// exactly.

#include <cstdint>

namespace vexlo {

class Clock {
public:
    virtual ~Clock() = default;
    virtual double nowMs() const = 0;
};

class RealClock final : public Clock {
public:
    double nowMs() const override;
};

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(double startMs = 0)
        : _nowMs(startMs)
    {
    }

    double nowMs() const override { return _nowMs; }

    // Moves the time of day only; the event loop keeps its own schedule, so a test can
    // simulate a user who turns the device clock back without disturbing any timer.
    void setNowMs(double ms) { _nowMs = ms; }
    void advance(double ms) { _nowMs += ms; }

private:
    double _nowMs;
};

} // namespace vexlo
