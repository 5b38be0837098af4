#include "runtime/EventLoop.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vexlo {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// Time handed to advance() in frame-sized pieces adds up a hair short of the frame grid;
// an event this close to the end of the span belongs to it.
constexpr double TIME_TOLERANCE_MS = 1e-6;

double nonNegative(double ms)
{
    return ms >= 0 ? ms : 0;
}

// Ends the dispatching mark however the dispatch ends.
class DispatchGuard {
public:
    explicit DispatchGuard(bool& flag)
        : _flag(flag)
    {
        if (_flag)
            throw std::logic_error("EventLoop: advance or run called from inside one of its own callbacks");
        _flag = true;
    }
    ~DispatchGuard() { _flag = false; }
    DispatchGuard(DispatchGuard const&) = delete;
    DispatchGuard& operator=(DispatchGuard const&) = delete;

private:
    bool& _flag;
};

} // namespace

EventLoop::EventLoop(Clock& clock)
    : _clock(clock)
    , _virtualClock(dynamic_cast<VirtualClock*>(&clock))
    , _originMs(clock.nowMs())
    , _realOrigin(std::chrono::steady_clock::now())
    , _clockBaseMs(_originMs)
    , _clockLastSetMs(_originMs)
    , _wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (_wakeFd < 0)
        throw std::system_error(errno, std::generic_category(), "EventLoop: eventfd");
}

EventLoop::~EventLoop()
{
    ::close(_wakeFd);
}

EventId EventLoop::onFrame(Trackable const& owner, FrameHandler handler)
{
    EventId const id = _nextId++;
    _frameHandlers.add(id, owner, std::move(handler));
    return id;
}

EventId EventLoop::addTimer(double delayMs, double intervalMs, Callback callback, std::weak_ptr<char> owner)
{
    EventId const id = _nextId++;
    Timer timer;
    timer.callback = std::move(callback);
    timer.owner = std::move(owner);
    timer.intervalMs = intervalMs;
    if (intervalMs > 0) {
        timer.startMs = _timeMs;
    } else {
        timer.startMs = _timeMs + delayMs;
        timer.periods = 0;
    }
    double const due = timer.startMs + static_cast<double>(timer.periods) * timer.intervalMs;
    _timers.emplace(id, std::move(timer));
    _due.push(Due {due, id});
    return id;
}

EventId EventLoop::every(Trackable const& owner, double intervalMs, Callback callback)
{
    // A period under 1 ms would never let virtual time move on.
    return addTimer(0, std::max(1.0, nonNegative(intervalMs)), std::move(callback), owner.aliveToken());
}

EventId EventLoop::after(Trackable const& owner, double delayMs, Callback callback)
{
    return addTimer(nonNegative(delayMs), 0, std::move(callback), owner.aliveToken());
}

void EventLoop::post(Callback callback)
{
    {
        std::lock_guard lock(_postMutex);
        _posted.push_back(std::move(callback));
    }
    wake();
}

void EventLoop::post(Trackable const& owner, Callback callback)
{
    post([alive = owner.aliveToken(), callback = std::move(callback)] {
        if (!alive.expired())
            callback();
    });
}

bool EventLoop::cancel(EventId id)
{
    // The timer's entry in the deadline queue stays and is skipped when it comes up.
    if (_timers.erase(id) > 0)
        return true;
    return _frameHandlers.remove(id);
}

bool EventLoop::isActive(EventId id) const
{
    return _timers.contains(id) || _frameHandlers.contains(id);
}

void EventLoop::addSource(EventSource& source)
{
    if (std::find(_sources.begin(), _sources.end(), &source) == _sources.end())
        _sources.push_back(&source);
}

void EventLoop::removeSource(EventSource& source)
{
    std::erase(_sources, &source);
}

bool EventLoop::hasPendingWork() const
{
    return std::any_of(_sources.begin(), _sources.end(), [](EventSource* s) { return s->hasPendingWork(); });
}

double EventLoop::nextFrameMs() const
{
    // Multiplying before dividing keeps every 60th frame on a whole second.
    return static_cast<double>(_frameIndex) * 1000.0 / FRAME_RATE;
}

double EventLoop::nextTimerMs()
{
    while (!_due.empty() && !_timers.contains(_due.top().id))
        _due.pop();
    return _due.empty() ? INF : _due.top().timeMs;
}

double EventLoop::realTimeMs() const
{
    auto const elapsed = std::chrono::steady_clock::now() - _realOrigin;
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

void EventLoop::moveTimeTo(double ms)
{
    if (ms <= _timeMs)
        return;
    if (_virtualClock && _virtualClock->nowMs() != _clockLastSetMs) {
        // Set by hand since we last moved it: that reading holds for the current time.
        _clockBaseMs = _virtualClock->nowMs();
        _clockBaseLoopMs = _timeMs;
    }
    _timeMs = ms;
    if (_virtualClock) {
        _clockLastSetMs = _clockBaseMs + (_timeMs - _clockBaseLoopMs);
        _virtualClock->setNowMs(_clockLastSetMs);
    }
}

void EventLoop::runPosted()
{
    for (;;) {
        {
            std::lock_guard lock(_postMutex);
            if (_posted.empty())
                return;
            std::swap(_posted, _postedNow);
        }
        for (auto& callback : _postedNow) {
            if (callback)
                callback();
        }
        _postedNow.clear();
    }
}

void EventLoop::pollSources()
{
    // A source may remove itself while polled.
    for (std::size_t i = 0; i < _sources.size(); ++i)
        _sources[i]->poll();
}

void EventLoop::fireFrame(double frameMs)
{
    ++_frameIndex;
    ++_frameCount;
    double const delta = frameMs - _lastFrameMs;
    _lastFrameMs = frameMs;
    _frameHandlers.fire(delta);
}

void EventLoop::fireTimer(Due due)
{
    _due.pop();
    auto it = _timers.find(due.id);
    if (it == _timers.end())
        return;
    if (it->second.owner.expired()) {
        _timers.erase(it);
        return;
    }
    // The callback may cancel its own timer or add others: call it from a local.
    Callback callback = std::move(it->second.callback);
    if (it->second.intervalMs <= 0) {
        _timers.erase(it);
        if (callback)
            callback();
        return;
    }
    if (callback)
        callback();
    it = _timers.find(due.id);
    if (it == _timers.end())
        return;
    Timer& timer = it->second;
    timer.callback = std::move(callback);
    ++timer.periods;
    double next = timer.startMs + static_cast<double>(timer.periods) * timer.intervalMs;
    if (next <= _timeMs) {
        // Behind by a period or more: skip the missed ones.
        timer.periods = static_cast<std::uint64_t>(std::floor((_timeMs - timer.startMs) / timer.intervalMs)) + 1;
        next = timer.startMs + static_cast<double>(timer.periods) * timer.intervalMs;
    }
    _due.push(Due {next, due.id});
}

void EventLoop::holdForPendingWork()
{
    if (!_virtualClock)
        return;
    if (!hasPendingWork()) {
        _holdExpired = false;
        return;
    }
    if (_holdExpired)
        return;
    auto const start = std::chrono::steady_clock::now();
    for (;;) {
        pollSources();
        runPosted();
        if (!hasPendingWork())
            return;
        double const waited
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (waited >= _holdLimitMs) {
            // Give up on this piece of work; virtual time moves on without it.
            _holdExpired = true;
            return;
        }
        // The sources' descriptors end the wait as soon as an answer arrives.
        double wait = _holdLimitMs - waited;
        for (EventSource* source : _sources) {
            double const hint = source->pollTimeoutMs();
            if (hint >= 0)
                wait = std::min(wait, hint);
        }
        sleep(wait);
    }
}

void EventLoop::runDueUntil(double untilMs)
{
    for (;;) {
        pollSources();
        runPosted();
        // A quit ends the turn: nothing more is delivered after the call that asked for it.
        if (_running && _quit)
            return;
        // Before time moves on; what the pending work delivers may add timers due now.
        holdForPendingWork();
        double const frameMs = nextFrameMs();
        double const timerMs = nextTimerMs();
        double const nextMs = std::min(frameMs, timerMs);
        if (nextMs > untilMs + TIME_TOLERANCE_MS)
            break;
        moveTimeTo(nextMs);
        // The frame ticker is as old as the loop, so it wins a tie.
        if (frameMs <= timerMs)
            fireFrame(frameMs);
        else
            fireTimer(_due.top());
    }
    moveTimeTo(untilMs);
    runPosted();
}

void EventLoop::advance(double ms)
{
    if (!_virtualClock)
        throw std::logic_error("EventLoop::advance needs a VirtualClock");
    DispatchGuard guard(_dispatching);
    runDueUntil(_timeMs + nonNegative(ms));
}

void EventLoop::sleep(double ms)
{
    ms = std::min(ms, 60000.0);
    // A turn that must not wait makes no system call; a wake() it leaves behind only ends the
    // next sleep early.
    if (!(ms > 0))
        return;
    {
        std::lock_guard lock(_postMutex);
        if (!_posted.empty())
            return;
    }
    _sourceFds.clear();
    _sourceFds.push_back(PollFd {_wakeFd, POLLIN});
    for (EventSource* source : _sources)
        source->collectPollFds(_sourceFds);
    _pollFds.clear();
    for (PollFd const& f : _sourceFds)
        _pollFds.push_back(pollfd {f.fd, f.events, 0});
    // ppoll takes the sub-millisecond rest of a frame period that poll's whole ms would round.
    timespec timeout {};
    timeout.tv_sec = static_cast<time_t>(ms / 1000);
    timeout.tv_nsec = static_cast<long>((ms - static_cast<double>(timeout.tv_sec) * 1000) * 1e6);
    int const ready = ::ppoll(_pollFds.data(), _pollFds.size(), &timeout, nullptr);
    if (ready > 0 && (_pollFds[0].revents & POLLIN) != 0)
        drainWakeFd();
}

void EventLoop::drainWakeFd()
{
    std::uint64_t count = 0;
    // Non-blocking: an empty counter reads EAGAIN, which is fine.
    while (::read(_wakeFd, &count, sizeof count) > 0) { }
}

void EventLoop::runOnce(double maxWaitMs)
{
    DispatchGuard guard(_dispatching);
    if (_virtualClock) {
        pollSources();
        runPosted();
        return;
    }
    double const now = realTimeMs();
    // After a stall, show one frame now rather than a burst of late ones.
    if (nextFrameMs() + FRAME_MS <= now) {
        // The frame's delta still covers the whole stall, so animations keep their pace.
        _frameIndex = static_cast<std::uint64_t>(std::floor(now * FRAME_RATE / 1000.0));
    }
    runDueUntil(now);

    double wait = std::min(nonNegative(maxWaitMs), std::min(nextFrameMs(), nextTimerMs()) - realTimeMs());
    for (EventSource* source : _sources) {
        double const hint = source->pollTimeoutMs();
        if (hint >= 0)
            wait = std::min(wait, hint);
    }
    if (!_quit)
        sleep(wait);
}

void EventLoop::run()
{
    _quit = false;
    _running = true;
    while (!_quit)
        runOnce(INF);
    _running = false;
}

void EventLoop::quit()
{
    _quit = true;
    wake();
}

void EventLoop::wake()
{
    std::uint64_t const one = 1;
    // A full counter (EAGAIN) already means "awake"; nothing else can fail here.
    [[maybe_unused]] auto const written = ::write(_wakeFd, &one, sizeof one);
}

} // namespace vexlo
