/*
 * Checks that work registered under a TimerOwner is dropped when the owner is reset or destroyed.
 * Spy arms one job of each kind on a loop driven by a virtual clock, and advancing that clock
 * shows which of them still run.
 */
#include "runtime/TimerOwner.h"

#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/TweenEngine.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Everything a span can own, each kind logging its name when it runs.
struct Spy {
    explicit Spy(EventLoop& loop)
        : loop(loop)
    {
        // Attaching lets loop.advance() drive the delayed calls too, so one call runs all five
        // kinds.
        tweens.attach(loop);
    }
    void armAll(TimerOwner const& owner, std::string const& tag)
    {
        loop.after(owner, 10, [this, tag] { log.push_back(tag + ":after"); });
        loop.every(owner, 10, [this, tag] { log.push_back(tag + ":every"); });
        loop.onFrame(owner, [this, tag](double) { log.push_back(tag + ":frame"); });
        loop.post(owner, [this, tag] { log.push_back(tag + ":post"); });
        // The delay is in seconds here, so 0.01 matches the 10 ms of the loop timers.
        tweens.delayedCall(owner, 0.01, [this, tag] { log.push_back(tag + ":delayed"); });
    }
    bool ran(std::string const& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }

    EventLoop& loop;
    TweenEngine tweens;
    std::vector<std::string> log;
};

TEST(TimerOwnerTest, ResetDropsEverythingOwnedSoFarAndKeepsWhatComesAfter)
{
    VirtualClock clock(1'000'000);
    EventLoop loop(clock);
    Spy spy(loop);
    TimerOwner match;
    spy.armAll(match, "old");
    // Taken before the reset, since span() afterwards returns the new one.
    auto const oldSpan = match.span();
    ASSERT_TRUE(oldSpan);

    match.reset();
    EXPECT_FALSE(oldSpan) << "a late completion of the old span sees it gone";
    EXPECT_TRUE(match.span());
    spy.armAll(match, "new");
    // 100 ms is well past the 10 ms delays, so a job that survived would have logged.
    loop.advance(100);

    for (char const* kind : {"after", "every", "frame", "post", "delayed"}) {
        SCOPED_TRACE(kind);
        EXPECT_FALSE(spy.ran(std::string("old:") + kind));
        EXPECT_TRUE(spy.ran(std::string("new:") + kind));
    }
}

TEST(TimerOwnerTest, TheOwnersEndCancelsWhatItOwns)
{
    VirtualClock clock(1'000'000);
    EventLoop loop(clock);
    Spy spy(loop);
    auto owner = std::make_unique<TimerOwner>();
    spy.armAll(*owner, "gone");
    // The copy outlives the owner and must turn false with its end.
    auto const span = owner->span();
    owner.reset();
    EXPECT_FALSE(span);
    loop.advance(100);
    EXPECT_TRUE(spy.log.empty());
}

} // namespace
} // namespace vexlo
