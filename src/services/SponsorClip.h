#pragma once
// The desktop's rewarded video: a full-screen sponsor clip that the game draws over everything
// (an animated card, a countdown to the reward, a progress bar and a close button that works at
// any time). It knows nothing of ads: it reports when it has played to the end and when the
// player closed it, and the stand-in video turns those into the ad events.
//
// Time is the loop's: on the virtual clock the clip plays exactly `seconds` of loop time.
//
// NOTE: `closed` runs from the close button's tap and may destroy the clip; the clip touches
// nothing of itself after calling it.

#include "runtime/TimerOwner.h"

#include <functional>

namespace vexlo {

class App;
class Container;
class Shape;
class TextField;

class SponsorClip {
public:
    static constexpr char const* OVERLAY_NAME = "mc_sponsorClip";

    struct Events {
        // Played to the end (the reward is earned); the clip stays until closed.
        std::function<void()> finished;
        std::function<void()> closed;
    };

    SponsorClip(App& app, double seconds, Events events);
    ~SponsorClip();
    SponsorClip(SponsorClip const&) = delete;
    SponsorClip& operator=(SponsorClip const&) = delete;

    bool hasFinished() const { return _finished; }
    // Whole seconds left until the reward, as the countdown shows them.
    int secondsLeft() const;

private:
    void build();
    void animate();
    void finish();
    void close();

    App& _app;
    double _durationMs;
    double _startMs;
    Events _events;
    bool _finished = false;
    TimerOwner _timers;

    Container* _overlay = nullptr;
    TextField* _countdown = nullptr;
    TextField* _hint = nullptr;
    Shape* _progress = nullptr;
    Container* _sunburst = nullptr;
    Container* _tiles[4] = {};
    Container* _pill = nullptr;
};

} // namespace vexlo
