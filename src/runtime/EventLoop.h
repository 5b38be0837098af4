#pragma once
// The game's one event loop: frame events at 60 per second, periodic timers, one-shot
// calls and posted work, plus outside event sources (the window's input, the network)
// that it polls on every turn. Everything is delivered on the thread that runs the loop,
// one event at a time, so game code never locks.
//
// Two ways to drive it:
// - real: run() until quit(), sleeping until the next deadline or until a source wakes it;
// - virtual (the clock given is a VirtualClock): advance(ms) steps frames and timers in
//   exact time order and moves the virtual clock along, so timing rules replay exactly.
//
// Ordering: events due at the same time fire in order of creation; the frame ticker counts
// as created with the loop, so at a tie the frame comes first. Work posted from a callback
// runs right after that callback, before any later event. Frame times are kept as
// start + n * 1000 / 60 ms, so they never drift.
//
// Sleeping is poll(2) on an eventfd (for wake() and post() from any thread) and on the file
// descriptors the sources name, so a socket that becomes readable ends the sleep at once.
//
// Not for: animation (TweenEngine does that on top of frame events), blocking waits.
// NOTE: advance() and run() must not be called from inside a callback of the same loop.
// NOTE: a periodic timer that falls more than one period behind (a stalled real-time loop)
// skips the periods it missed instead of firing a burst, and after a stall the real loop
// shows one frame whose delta covers the whole stall; rules that must survive a stall
// compare against the clock.

#include "runtime/Clock.h"
#include "runtime/ListenerList.h"
#include "runtime/WeakHandle.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <unordered_map>
#include <vector>

struct pollfd; // <poll.h>, kept out of every includer

namespace vexlo {

// A file descriptor a source wants the loop to wake for; events as for poll(2) (POLLIN,
// POLLOUT).
struct PollFd {
    int fd;
    short events;
};

// An id of a frame subscription, timer or one-shot call; 0 is never used.
using EventId = std::uint64_t;

// Something outside the loop that produces events: the window's input queue, the
// network's multi handle. The loop calls poll() on every turn, before the timers.
class EventSource {
public:
    virtual ~EventSource() = default;

    // Delivers whatever has arrived (without blocking).
    virtual void poll() = 0;

    // The longest the loop may sleep before it must poll again, in ms; negative when the
    // source has no wish (it will call EventLoop::wake() when something arrives).
    virtual double pollTimeoutMs() const { return -1; }

    // True while something is in flight that virtual time should wait for (a request of a
    // real network). The virtual loop then holds its clock and polls in real time, up to
    // the hold limit.
    // NOTE: the hold sleeps until a descriptor of collectPollFds() is ready, pollTimeoutMs()
    // runs out or wake() is called; a source with pending work must offer one of the three.
    virtual bool hasPendingWork() const { return false; }

    // Appends the descriptors whose readiness should end the loop's sleep. The loop only
    // wakes for them; the source finds out what is ready itself in poll().
    virtual void collectPollFds(std::vector<PollFd>& /*fds*/) const { }
};

class EventLoop : public Trackable {
public:
    static constexpr int FRAME_RATE = 60;
    static constexpr double FRAME_MS = 1000.0 / FRAME_RATE;
    // How long the virtual loop waits in real time for pending work before it moves on.
    static constexpr double DEFAULT_HOLD_LIMIT_MS = 10000;

    using FrameHandler = std::function<void(double deltaMs)>;
    using Callback = std::function<void()>;

    explicit EventLoop(Clock& clock);
    ~EventLoop() override;
    EventLoop(EventLoop const&) = delete;
    EventLoop& operator=(EventLoop const&) = delete;

    Clock& clock() { return _clock; }
    bool isVirtual() const { return _virtualClock != nullptr; }

    // The loop's own time in ms: starts at the clock's time and only moves forward (a
    // wall clock set back does not stall the timers).
    double timeMs() const { return _originMs + _timeMs; }
    std::uint64_t frameCount() const { return _frameCount; }

    // Every subscription, timer and call has an owner (an object, or a TimerOwner for a span of
    // time): once the owner is gone or reset it never runs again, so a callback may use the
    // owner freely. Several Apps may share one loop; each one's callbacks are its own.

    // Frame events: the handler gets the ms since the previous frame.
    EventId onFrame(Trackable const& owner, FrameHandler handler);

    // Periodic timer: first after intervalMs, then every intervalMs (at least 1 ms).
    EventId every(Trackable const& owner, double intervalMs, Callback callback);

    // One-shot call after delayMs (0: at the current time, after the events already due).
    EventId after(Trackable const& owner, double delayMs, Callback callback);

    // Runs the callback soon, in the order posted. Safe from any thread (wakes the loop).
    // NOTE: the plain form is for work that owns what it touches (a thread handing over its
    // result); on the loop's thread use the owned form.
    void post(Callback callback);
    void post(Trackable const& owner, Callback callback);

    // Stops a frame subscription, timer or one-shot call; false when it was not active.
    bool cancel(EventId id);
    bool isActive(EventId id) const;

    void addSource(EventSource& source);
    void removeSource(EventSource& source);
    bool hasPendingWork() const;
    void setHoldLimitMs(double ms) { _holdLimitMs = ms; }

    // Virtual mode: steps every frame and timer due within the next ms, in time order.
    // NOTE: throws std::logic_error on a real clock.
    void advance(double ms);

    // Real mode: turns until quit(). On a virtual clock a turn only polls the sources and
    // runs posted work; time moves by advance() alone.
    void run();
    void quit();
    bool isRunning() const { return _running; }
    // One turn: poll the sources, run what is due, and sleep at most maxWaitMs until the
    // next deadline.
    void runOnce(double maxWaitMs);

    // Interrupts a sleep; safe from any thread.
    void wake();

private:
    struct Timer {
        Callback callback;
        std::weak_ptr<char> owner;
        double intervalMs = 0; // 0: one-shot
        double startMs = 0;
        std::uint64_t periods = 1; // the next deadline is startMs + periods * intervalMs
    };
    struct Due {
        double timeMs;
        EventId id;
        bool operator>(Due const& other) const
        {
            return timeMs != other.timeMs ? timeMs > other.timeMs : id > other.id;
        }
    };

    EventId addTimer(double delayMs, double intervalMs, Callback callback, std::weak_ptr<char> owner);
    double nextFrameMs() const;
    double nextTimerMs();
    double realTimeMs() const;
    // Runs everything due at or before the given loop time, moving the time along.
    void runDueUntil(double untilMs);
    void fireFrame(double frameMs);
    void fireTimer(Due due);
    void runPosted();
    void pollSources();
    void moveTimeTo(double ms);
    void holdForPendingWork();
    // Waits up to ms for a wake(), a post() or a ready descriptor of a source.
    void sleep(double ms);
    void drainWakeFd();

    Clock& _clock;
    VirtualClock* _virtualClock;
    // Kept relative to the start, where a double still resolves nanoseconds; an epoch-sized
    // value would round every frame time to a quarter of a microsecond.
    double _originMs;
    double _timeMs = 0;
    std::chrono::steady_clock::time_point _realOrigin;
    // The virtual clock is moved as base + loop time, so that it stays exact; a clock set
    // by hand is noticed and becomes the new base.
    double _clockBaseMs = 0;
    double _clockBaseLoopMs = 0;
    double _clockLastSetMs = 0;
    std::uint64_t _frameIndex = 1; // the next frame is at _frameIndex * FRAME_MS
    std::uint64_t _frameCount = 0;
    double _lastFrameMs = 0;
    bool _holdExpired = false;
    ListenerList<double> _frameHandlers;
    std::unordered_map<EventId, Timer> _timers;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> _due;
    std::vector<Callback> _posted;
    std::vector<Callback> _postedNow;
    std::mutex _postMutex;
    int _wakeFd = -1;
    std::vector<PollFd> _sourceFds;
    std::vector<::pollfd> _pollFds;
    std::vector<EventSource*> _sources;
    EventId _nextId = 1;
    double _holdLimitMs = DEFAULT_HOLD_LIMIT_MS;
    bool _running = false;
    std::atomic<bool> _quit = false;
    bool _dispatching = false;
};

} // namespace vexlo
