/*
 * Tests the event loop mostly under a virtual clock, where advance runs all that falls due and
 * moves the time itself, so results are exact and need no waiting. Frames, repeating and one-shot
 * timers, posted work and polled sources are recorded in order and compared with the expected
 * history. Events are tied to an owner that has to outlive them. Two cases use the real clock, for
 * posting across threads and for run and quit, and the sources with pending work make virtual time
 * hold in real time.
 */
#include "runtime/EventLoop.h"

#include "runtime/TimerOwner.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace vexlo {
namespace {

// Records what fired, and when in loop time.
struct Log {
    std::vector<std::string> entries;
    void add(EventLoop& loop, std::string const& what)
    {
        entries.push_back(what + "@" + std::to_string(loop.timeMs()));
    }
};

// An owner whose scope a test can end early, to see its events go with it.
struct Owner : Trackable { };

TEST(EventLoopTest, NineSecondsFireASecondTimerNineTimesBetweenTheFrames)
{
    VirtualClock clock(0);
    EventLoop loop(clock);
    TimerOwner const owner;
    // Both kinds go into one list, so their order against each other can be checked and not just
    // their counts.
    std::vector<std::pair<char, double>> events;
    loop.onFrame(owner, [&](double) { events.emplace_back('F', loop.timeMs()); });
    loop.every(owner, 1000, [&] { events.emplace_back('T', loop.timeMs()); });

    loop.advance(9000);

    // 9 seconds at 60 frames a second are 540 frames, plus 9 ticks.
    ASSERT_EQ(events.size(), 540u + 9u);
    std::size_t frames = 0;
    std::size_t ticks = 0;
    double previous = 0;
    for (auto const& [kind, time] : events) {
        EXPECT_GE(time, previous);
        previous = time;
        if (kind == 'F') {
            ++frames;
            // Compared with n * 1000 / 60 rather than with a running sum, so an error that builds
            // up from frame to frame would show.
            EXPECT_DOUBLE_EQ(time, static_cast<double>(frames) * 1000.0 / 60.0);
        } else {
            ++ticks;
            EXPECT_EQ(time, 1000.0 * static_cast<double>(ticks));
            // The frame on the same millisecond came first, the next one not yet.
            EXPECT_EQ(frames, ticks * 60);
        }
    }
    EXPECT_EQ(ticks, 9u);
    EXPECT_EQ(loop.frameCount(), 540u);
    EXPECT_EQ(clock.nowMs(), 9000.0);
}

TEST(EventLoopTest, AdvancingInPiecesGivesTheSameHistoryAsAtOnce)
{
    // Runs the same timers on a fresh clock and loop for a given way of cutting up the time. The
    // start is a large number on purpose: near 1.7e12 doubles are about 0.00024 ms apart, so times
    // of a sixtieth of a second get rounded and ties are easily broken.
    auto const history = [](std::vector<double> const& pieces) {
        VirtualClock clock(1'700'000'000'000.0);
        EventLoop loop(clock);
        TimerOwner const owner;
        Log log;
        loop.onFrame(owner, [&](double) { log.add(loop, "frame"); });
        loop.every(owner, 100, [&] { log.add(loop, "tick"); });
        // Same period as the frames, so the two fall due together and their order must not depend
        // on the pieces.
        loop.every(owner, 1000.0 / 60.0, [&] { log.add(loop, "sixtieth"); });
        loop.after(owner, 250, [&] {
            log.add(loop, "once");
            // Set from within a callback with no delay: it is due at the very time at which it is
            // created.
            loop.after(owner, 0, [&] { log.add(loop, "chained"); });
        });
        for (double piece : pieces)
            loop.advance(piece);
        return log.entries;
    };
    auto const whole = history({3000});
    EXPECT_EQ(history({1000, 1000, 1000}), whole);
    EXPECT_EQ(history(std::vector<double>(3000, 1.0)), whole);
    // The first three pieces add up to 250, so one advance ends exactly when the one-shot timer
    // and its follow-up are due.
    EXPECT_EQ(history({0.5, 16.0, 233.5, 2750}), whole);
}

TEST(EventLoopTest, EqualDeadlinesFireInOrderOfCreation)
{
    VirtualClock clock;
    EventLoop loop(clock);
    TimerOwner const owner;
    std::string order;
    loop.after(owner, 500, [&] { order += "a"; });
    loop.every(owner, 250, [&] { order += "p"; });
    loop.after(owner, 500, [&] { order += "b"; });
    loop.after(owner, 499, [&] { order += "0"; });

    loop.advance(500);

    // p fires at 250 and 0 at 499. At 500 come a, p and b: the repeating timer keeps its place
    // between a and b from when it was created, although its second deadline arose later.
    EXPECT_EQ(order, "p0apb");
}

TEST(EventLoopTest, NoDriftAfterManyFrames)
{
    VirtualClock clock(1'750'000'000'000.0);
    EventLoop loop(clock);
    TimerOwner const owner;
    double summed = 0;
    loop.onFrame(owner, [&](double delta) { summed += delta; });

    for (int i = 0; i < 100; ++i)
        loop.advance(1000);

    // 100 seconds at 60 frames each; the loop's time must be exact, while the summed deltas may
    // carry rounding.
    EXPECT_EQ(loop.frameCount(), 6000u);
    EXPECT_EQ(loop.timeMs(), 1'750'000'100'000.0);
    EXPECT_NEAR(summed, 100'000.0, 1e-6);
    EXPECT_EQ(clock.nowMs(), 1'750'000'100'000.0);
}

TEST(EventLoopTest, AdvancingOneFrameAtATimeFiresExactlyOneFrameEachTime)
{
    // The second start is large enough for adding a sixtieth of a second to be rounded, and 6000
    // such roundings can add up. A step must still not fall just short of its frame or take in
    // two.
    for (double start : {0.0, 1'750'000'000'123.0}) {
        VirtualClock clock(start);
        EventLoop loop(clock);
        TimerOwner const owner;
        std::uint64_t frames = 0;
        loop.onFrame(owner, [&](double) { ++frames; });
        for (std::uint64_t i = 1; i <= 6000; ++i) {
            loop.advance(EventLoop::FRAME_MS);
            ASSERT_EQ(frames, i) << "start " << start;
        }
    }
}

TEST(EventLoopTest, CancelFromInsideCallbacks)
{
    VirtualClock clock;
    EventLoop loop(clock);
    TimerOwner const owner;
    int selfTicks = 0;
    // Declared ahead of the timer because the callback captures it by reference; the id is stored
    // before the loop first runs.
    EventId self = 0;
    self = loop.every(owner, 100, [&] {
        if (++selfTicks == 3)
            loop.cancel(self);
    });
    bool victimFired = false;
    EventId victim = 0;
    // Both are due at 200, and this one was created first, so it runs first and can still stop the
    // other.
    loop.after(owner, 200, [&] { loop.cancel(victim); });
    victim = loop.after(owner, 200, [&] { victimFired = true; });
    EventId const once = loop.after(owner, 50, [] {});

    loop.advance(1000);

    EXPECT_EQ(selfTicks, 3);
    EXPECT_FALSE(victimFired);
    EXPECT_FALSE(loop.isActive(self));
    EXPECT_FALSE(loop.isActive(once));
    // A one-shot timer is gone once it has fired, so there is nothing left to cancel.
    EXPECT_FALSE(loop.cancel(once));
}

TEST(EventLoopTest, FrameHandlersAddedOrRemovedDuringAFrame)
{
    VirtualClock clock;
    EventLoop loop(clock);
    TimerOwner const owner;
    std::vector<std::string> calls;
    EventId first = 0;
    // Changes the list of handlers while the loop is going through it: the handler removes itself
    // and adds another. The second handler must not be skipped, and the added one has to wait for
    // the next frame.
    first = loop.onFrame(owner, [&](double) {
        calls.push_back("first");
        loop.cancel(first);
        loop.onFrame(owner, [&](double) { calls.push_back("added"); });
    });
    loop.onFrame(owner, [&](double) { calls.push_back("second"); });

    loop.advance(1000.0 / 60.0);
    EXPECT_EQ(calls, (std::vector<std::string> {"first", "second"}));
    loop.advance(1000.0 / 60.0);
    EXPECT_EQ(calls, (std::vector<std::string> {"first", "second", "second", "added"}));
}

TEST(EventLoopTest, EventsOfADestroyedOwnerAreDropped)
{
    VirtualClock clock;
    EventLoop loop(clock);
    int calls = 0;
    {
        // The owner dies at the end of this block, before time moves, so none of its three events
        // may run.
        Owner owner;
        loop.onFrame(owner, [&](double) { ++calls; });
        loop.every(owner, 10, [&] { ++calls; });
        loop.after(owner, 10, [&] { ++calls; });
    }
    loop.advance(1000);
    EXPECT_EQ(calls, 0);
}

TEST(EventLoopTest, PostedWorkRunsRightAfterItsCallbackAndBeforeLaterEvents)
{
    VirtualClock clock;
    EventLoop loop(clock);
    TimerOwner const owner;
    std::string order;
    loop.after(owner, 100, [&] {
        order += "a";
        loop.post([&] {
            order += "1";
            loop.post([&] { order += "2"; });
        });
    });
    loop.after(owner, 100, [&] { order += "b"; });
    loop.post([&] { order += "0"; });

    loop.advance(100);

    // Work posted before the advance goes first. Then a runs, followed by its posted 1 and the 2
    // posted from within that, before b gets its turn although b was due at the same time.
    EXPECT_EQ(order, "0a12b");
}

TEST(EventLoopTest, WorkPostedFromAnotherThreadRunsOnTheLoop)
{
    RealClock clock;
    EventLoop loop(clock);
    std::thread::id ranOn;
    std::thread poster([&] { loop.post([&] { ranOn = std::this_thread::get_id(); }); });
    // After the join the work is surely queued, so a single pass that does not wait is enough to
    // run it.
    poster.join();

    loop.runOnce(0);

    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// A source whose request completes after a number of polls in real time.
struct SlowSource : EventSource {
    EventLoop* loop = nullptr;
    int pollsLeft = 0;
    int polls = 0;
    std::function<void()> completion;
    // Counts down once per poll and posts the completion when it reaches zero. The check for a
    // positive count keeps later polls from posting it again.
    void poll() override
    {
        ++polls;
        if (pollsLeft > 0 && --pollsLeft == 0)
            loop->post(std::move(completion));
    }
    // No wait between polls, so the countdown passes quickly in real time.
    double pollTimeoutMs() const override { return 0; }
    bool hasPendingWork() const override { return pollsLeft > 0; }
};

TEST(EventLoopTest, VirtualTimeHoldsWhileWorkIsPending)
{
    VirtualClock clock;
    EventLoop loop(clock);
    TimerOwner const owner;
    SlowSource source;
    source.loop = &loop;
    source.pollsLeft = 5;
    std::vector<std::string> order;
    source.completion = [&] { order.push_back("reply@" + std::to_string(loop.timeMs())); };
    loop.addSource(source);
    loop.after(owner, 500, [&] { order.push_back("timer"); });

    loop.advance(1000);

    ASSERT_EQ(order.size(), 2u);
    // The five polls took place while virtual time stood at 0; the timer at 500 had to wait for
    // the reply.
    EXPECT_EQ(order[0], "reply@" + std::to_string(0.0));
    EXPECT_EQ(order[1], "timer");
}

// A source whose reply comes through a pipe that another thread writes; it names the pipe's
// read end and has no timeout of its own, so only the descriptor can end the hold's sleep.
struct PipeSource : EventSource {
    int fds[2] = {-1, -1};
    std::vector<std::string>* order = nullptr;
    // Atomic because the loop's thread sets it while the writer thread watches it.
    std::atomic<bool> replied = false;
    // Without O_NONBLOCK the read in poll would block the loop as long as the pipe is empty.
    PipeSource() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~PipeSource() override
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void poll() override
    {
        // Takes the single byte the writer sends. The order list is touched on the loop's thread
        // alone, so it needs no lock.
        char byte = 0;
        if (!replied && ::read(fds[0], &byte, 1) == 1) {
            replied = true;
            order->push_back("reply");
        }
    }
    // Pending until the byte arrives, which is what keeps virtual time from moving on to the
    // timer.
    bool hasPendingWork() const override { return !replied; }
    void collectPollFds(std::vector<PollFd>& out) const override { out.push_back(PollFd {fds[0], POLLIN}); }
};

TEST(EventLoopTest, HoldWakesWhenASourceDescriptorBecomesReady)
{
    VirtualClock clock;
    EventLoop loop(clock);
    TimerOwner const owner;
    // Were the descriptor not watched, the hold would sleep all of this before polling again.
    loop.setHoldLimitMs(10000);
    std::vector<std::string> order;
    PipeSource source;
    source.order = &order;
    loop.addSource(source);
    loop.after(owner, 10, [&] { order.push_back("timer"); });
    // The writer waits until the loop is asleep in the hold, writes, and gives the loop a
    // generous while to notice; a loop that only wakes when the hold runs out misses it.
    bool noticed = false;
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(::write(source.fds[1], "x", 1), 1);
        // Waits some 3 seconds at least, well below the 10 second hold limit, so a loop that
        // sleeps through the whole hold is told apart from one that woke on the descriptor. The
        // plain bool noticed is read only after the join.
        for (int i = 0; i < 3000 && !source.replied; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        noticed = source.replied;
    });

    loop.advance(100);
    writer.join();

    EXPECT_TRUE(noticed);
    EXPECT_EQ(order, (std::vector<std::string> {"reply", "timer"}));
    EXPECT_FALSE(loop.hasPendingWork());
    loop.removeSource(source);
}

TEST(EventLoopTest, TimerSetByAReplyDuringTheHoldFiresBeforeLaterEvents)
{
    VirtualClock clock;
    EventLoop loop(clock);
    TimerOwner const owner;
    SlowSource source;
    source.loop = &loop;
    source.pollsLeft = 3;
    std::vector<std::string> order;
    loop.after(owner, 100, [&] { order.push_back("timer@" + std::to_string(loop.timeMs())); });
    // Moves to 50 before the source is there, so the hold happens at 50 and not at the start.
    loop.advance(50);
    loop.addSource(source);
    // The reply sets a timer without delay in the middle of the hold. It is due at 50, so the loop
    // must look at its timers again afterwards instead of going straight on to the one at 100.
    source.completion
        = [&] { loop.after(owner, 0, [&] { order.push_back("followUp@" + std::to_string(loop.timeMs())); }); };

    loop.advance(100);

    EXPECT_EQ(order, (std::vector<std::string> {"followUp@" + std::to_string(50.0), "timer@" + std::to_string(100.0)}));
}

TEST(EventLoopTest, HoldGivesUpAfterItsLimitAndTimeMovesOn)
{
    VirtualClock clock;
    EventLoop loop(clock);
    TimerOwner const owner;
    // A few milliseconds of real time, so that the test does not wait long for a source that will
    // not finish.
    loop.setHoldLimitMs(5);
    SlowSource source;
    source.loop = &loop;
    // Far more polls than can take place here, so the work stays pending throughout.
    source.pollsLeft = 1'000'000'000;
    loop.addSource(source);
    int ticks = 0;
    loop.every(owner, 100, [&] { ++ticks; });

    loop.advance(1000);

    // Time went on to 1000 despite the pending work, with ticks at 100, 200 and so on.
    EXPECT_EQ(ticks, 10);
    EXPECT_TRUE(loop.hasPendingWork());
    loop.removeSource(source);
}

TEST(EventLoopTest, WallClockSetBackDoesNotStallTimers)
{
    VirtualClock clock(10'000);
    EventLoop loop(clock);
    TimerOwner const owner;
    int ticks = 0;
    loop.every(owner, 1000, [&] { ++ticks; });
    loop.advance(500);

    // The tick was due at 11000 by the wall clock, with 500 ms left to wait. What counts is the
    // time that passes: after the jump to 0 it comes at 500 and again at 1500, hence two ticks.
    // Measured against the wall clock it would not come within this advance.
    clock.setNowMs(0);
    loop.advance(1500);

    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(clock.nowMs(), 1500.0);
}

TEST(EventLoopTest, MisuseIsRefused)
{
    RealClock real;
    EventLoop realLoop(real);
    // Real time cannot be moved by hand, so advance is for virtual clocks.
    EXPECT_THROW(realLoop.advance(10), std::logic_error);

    VirtualClock clock;
    EventLoop loop(clock);
    TimerOwner const owner;
    bool refused = false;
    loop.after(owner, 10, [&] {
        try {
            // A nested advance would move time on beneath the outer one, so it is refused. The
            // exception is caught inside the callback, and the outer advance still reaches 20.
            loop.advance(10);
        } catch (std::logic_error const&) {
            refused = true;
        }
    });
    loop.advance(20);
    EXPECT_TRUE(refused);
    EXPECT_EQ(loop.timeMs(), 20.0);
}

TEST(EventLoopTest, RealLoopRunsTimersUntilQuit)
{
    RealClock clock;
    EventLoop loop(clock);
    TimerOwner const owner;
    int ticks = 0;
    // Due every 2 ms of real time. After quit from the third tick, run must return without firing
    // a fourth.
    loop.every(owner, 2, [&] {
        if (++ticks == 3)
            loop.quit();
    });
    loop.run();

    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(loop.isRunning());
}

} // namespace
} // namespace vexlo
