/*
 * Runs a TweenEngine by hand with fixed time steps and compares the values it writes with ones
 * worked out from the ease. A Tween describes a job, start(), fromTo() or delayedCall() hands it
 * to the engine, and step() moves it on by the given seconds. The returned TweenHandle can query
 * or abort the job. Box receives values by property and Holder owns a plain number, so both kinds
 * of target are covered. Further tests end jobs early, destroy their targets, pause time and run
 * the engine on an EventLoop.
 */
#include "runtime/TimerOwner.h"
#include "runtime/TweenEngine.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Keeps the written properties in a map, so a test can read back what the engine set. A property
// that was not written reads as 0.
struct Box : Tweenable {
    std::map<TweenProperty, double> values;
    int writes = 0;
    double tweenValue(TweenProperty property) const override
    {
        auto it = values.find(property);
        return it == values.end() ? 0 : it->second;
    }
    void setTweenValue(TweenProperty property, double value) override
    {
        values[property] = value;
        ++writes;
    }
    double x() const { return tweenValue(TweenProperty::X); }
    double alpha() const { return tweenValue(TweenProperty::Alpha); }
};

// value is a bare double that can't tell when it dies. The Trackable around it is what lets the
// engine notice that.
struct Holder : Trackable {
    double value = 0;
};

constexpr double FRAME = 1.0 / 60.0;

TEST(TweenTest, FromToMovesAlongTheEaseAndCompletesOnce)
{
    TweenEngine engine;
    Box box;
    int completions = 0;
    engine.fromTo(
        &box, 2, {{TweenProperty::X, 10, 20}, {TweenProperty::Alpha, 0, 1}}, Ease::QuadraticIn, [&] { ++completions; });
    // The start state shows before the first step.
    EXPECT_EQ(box.x(), 10);

    engine.step(1);
    // Half of the time squared is 0.25, and 10 + 10 * 0.25 = 12.5.
    EXPECT_DOUBLE_EQ(box.x(), 12.5);
    EXPECT_DOUBLE_EQ(box.alpha(), 0.25);
    engine.step(1);
    // This step lies wholly past the end at 2 seconds and must not run the completion again.
    engine.step(1);
    EXPECT_EQ(box.x(), 20);
    EXPECT_EQ(box.alpha(), 1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(engine.runningCount(), 0u);
}

TEST(TweenTest, ToStartsFromTheValueWhenItsStepBegins)
{
    TweenEngine engine;
    Box box;
    box.values[TweenProperty::X] = 0;
    engine.start(Tween(1).to(&box, TweenProperty::X, 100).delay(1));
    box.values[TweenProperty::X] = 50; // moved by someone else during the delay

    // One second goes into the delay, which leaves 0.5 of the move. Starting from 50 that gives
    // 75; a start value read when the job was created would give 50.
    engine.step(1.5);

    EXPECT_DOUBLE_EQ(box.x(), 75);
}

TEST(TweenTest, ALongFrameFinishesSeveralStepsWithTheSameValuesAsFrames)
{
    // Plays the same three jobs with a given list of frame times and returns the final values and
    // the order of the completions.
    auto const run = [](std::vector<double> const& frames) {
        TweenEngine engine;
        TimerOwner const owner;
        Box box;
        Holder holder;
        std::string order;
        // The steps last 0.3 + 0.2 + 0.5 = 1 second, the middle one being a plain wait.
        engine.start(Tween(0.3, Ease::CubicOut)
                         .fromTo(&box, TweenProperty::X, 0, 100)
                         .then(0.2)
                         .then(0.5, Ease::BounceOut)
                         .to(&box, TweenProperty::X, -50)
                         .fromTo(holder, holder.value, 1, 2)
                         .onComplete([&] { order += "steps "; }));
        engine.delayedCall(owner, 0.7, [&] { order += "call "; });
        // Two repeats make three plays, or 0.75 seconds. The third runs forwards again, so alpha
        // ends at 1.
        engine.start(Tween(0.25).fromTo(&box, TweenProperty::Alpha, 0, 1).repeat(2).yoyo().onComplete([&] {
            order += "yoyo ";
        }));
        for (double frame : frames)
            engine.step(frame);
        return std::make_tuple(box.x(), box.alpha(), holder.value, order);
    };
    // One step covers all the jobs, so they complete in the order they were started, not by their
    // end times.
    auto const whole = run({5});
    EXPECT_EQ(std::get<0>(whole), -50);
    EXPECT_EQ(std::get<1>(whole), 1);
    EXPECT_EQ(std::get<2>(whole), 2);
    EXPECT_EQ(std::get<3>(whole), "steps call yoyo ");
    // 300 frames of 1/60 make the same 5 seconds. Now the call ends at 0.7, the yoyo at 0.75 and
    // the steps at 1.
    auto const framed = run(std::vector<double>(300, FRAME));
    EXPECT_EQ(std::get<0>(framed), -50);
    EXPECT_EQ(std::get<2>(framed), 2);
    // Frames end the jobs in the order their times run out.
    EXPECT_EQ(std::get<3>(framed), "call yoyo steps ");
}

TEST(TweenTest, RepeatAndYoyoPositions)
{
    struct Case {
        char const* name;
        int repeat;
        bool yoyo;
        double at;
        double expected;
        bool running;
    };
    // repeat counts the plays after the first, so 2 means three seconds in all. At 1.25 the second
    // play is a quarter through: 2.5 when it restarts, 7.5 when it runs back. In the last case 101
    // plays are over, so the running one goes backwards.
    Case const cases[] = {
        {"first play", 2, false, 0.5, 5, true},
        {"second play restarts", 2, false, 1.25, 2.5, true},
        {"after last play", 2, false, 3.5, 10, false},
        {"yoyo runs back", 1, true, 1.25, 7.5, true},
        {"yoyo ends at start", 1, true, 2.5, 0, false},
        {"yoyo even repeat ends at end", 2, true, 3.5, 10, false},
        {"forever keeps going", REPEAT_FOREVER, false, 100.25, 2.5, true},
        {"forever yoyo", REPEAT_FOREVER, true, 101.25, 7.5, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TweenEngine engine;
        Box box;
        TweenHandle const job
            = engine.start(Tween(1).fromTo(&box, TweenProperty::X, 0, 10).repeat(c.repeat).yoyo(c.yoyo));
        engine.step(c.at);
        EXPECT_NEAR(box.x(), c.expected, 1e-9);
        EXPECT_EQ(job.isRunning(), c.running);
    }
}

TEST(TweenTest, BlinkRestartsEachCycleAtFullOpacity)
{
    TweenEngine engine;
    Box box;
    engine.start(Tween(1, Ease::QuarticIn).fromTo(&box, TweenProperty::Alpha, 1, 0.25).repeat(REPEAT_FOREVER));
    // 630 frames make 10.5 seconds. The quartic ease at one half is 0.5 to the fourth power,
    // 0.0625, so alpha has covered that share of the way from 1 to 0.25.
    for (int i = 0; i < 60 * 10 + 30; ++i)
        engine.step(FRAME);
    // Half-way through the eleventh cycle, which started again from 1.
    EXPECT_NEAR(box.alpha(), 1 - 0.75 * 0.0625, 1e-6);
}

TEST(TweenTest, AbortAndKillEndJobsWithoutCompletion)
{
    TweenEngine engine;
    Box a;
    Box b;
    int completions = 0;
    TweenHandle first = engine.fromTo(&a, 1, {{TweenProperty::X, 0, 10}}, Ease::Linear, [&] { ++completions; });
    engine.fromTo(&a, 1, {{TweenProperty::Alpha, 0, 1}}, Ease::Linear, [&] { ++completions; });
    TweenHandle other = engine.fromTo(&b, 1, {{TweenProperty::X, 0, 10}}, Ease::Linear, [&] { ++completions; });

    engine.step(0.5);
    first.abort();
    first.abort(); // harmless twice
    engine.step(0.1);
    // The second job on a is separate and goes on to 0.6 before killTweensOf stops it. Both keep
    // the last value written, with no jump to the end.
    EXPECT_DOUBLE_EQ(a.x(), 5);
    engine.killTweensOf(&a);
    engine.step(1);

    EXPECT_DOUBLE_EQ(a.alpha(), 0.6);
    EXPECT_EQ(b.x(), 10);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(other.isRunning());
}

// An owner that is not the first base of its class.
struct Screen {
    virtual ~Screen() = default;
    int state = 0;
};
// Screen comes first and has a vtable, so the Trackable part normally lies at another address than
// the object itself.
struct OwningScreen : Screen, Trackable {
    double progress = 0;
};

TEST(TweenTest, KillFindsJobsOfAnOwnerSeenThroughAnyBase)
{
    TweenEngine engine;
    OwningScreen screen;
    bool called = false;
    engine.delayedCall(screen, 1, [&] { called = true; });
    engine.start(Tween(1).fromTo(screen, screen.progress, 0, 1));
    OwningScreen other;
    TweenHandle kept = engine.delayedCall(other, 1, [] {});

    // Passes the derived pointer, while the jobs were registered through a reference. Both must
    // lead to the same owner, and the job of the other screen must stay.
    engine.killTweensOf(&screen);
    EXPECT_TRUE(kept.isRunning());
    engine.step(2);

    EXPECT_FALSE(called);
    EXPECT_EQ(screen.progress, 0);
}

TEST(TweenTest, DestroyedTargetEndsItsJobHarmlessly)
{
    TweenEngine engine;
    auto box = std::make_unique<Box>();
    auto holder = std::make_unique<Holder>();
    int completions = 0;
    TweenHandle property
        = engine.fromTo(box.get(), 1, {{TweenProperty::X, 0, 10}}, Ease::Linear, [&] { ++completions; });
    TweenHandle number = engine.start(Tween(1).fromTo(*holder, holder->value, 0, 1).onComplete([&] { ++completions; }));
    TweenHandle call = engine.delayedCall(*holder, 0.5, [&] { ++completions; });
    engine.step(0.25);

    box.reset();
    holder.reset();
    engine.step(0.5); // would write into freed memory if the handles did not guard it
    // Finishing jobs by force must not bring back the completions of those whose targets are gone.
    engine.finishAll();

    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(property.isRunning());
    EXPECT_FALSE(number.isRunning());
    EXPECT_FALSE(call.isRunning());
}

TEST(TweenTest, JobWithOneLiveTargetKeepsAnimatingIt)
{
    TweenEngine engine;
    auto gone = std::make_unique<Box>();
    Box kept;
    // Both targets belong to one job, so losing the first must not end the job for the second.
    engine.start(Tween(1).fromTo(gone.get(), TweenProperty::X, 0, 10).fromTo(&kept, TweenProperty::X, 0, 10));
    gone.reset();
    engine.step(0.5);
    EXPECT_DOUBLE_EQ(kept.x(), 5);
}

TEST(TweenTest, FinishAllRunsCompletionsAndLeavesJobsTheyStartRunning)
{
    TweenEngine engine;
    Box box;
    Box later;
    std::vector<std::string> completed;
    // Declared before the first job so that its completion can capture it by reference. It is
    // assigned below, before finishAll() runs that completion.
    TweenHandle aborted;
    engine.fromTo(&box, 1, {{TweenProperty::X, 0, 10}}, Ease::Linear, [&] {
        completed.push_back("x");
        engine.fromTo(&later, 1, {{TweenProperty::X, 0, 10}}, Ease::Linear, [&] { completed.push_back("later"); });
        aborted.abort();
    });
    aborted = engine.fromTo(&box, 1, {{TweenProperty::Y, 0, 10}}, Ease::Linear, [&] { completed.push_back("y"); });
    engine.start(Tween(1).fromTo(&box, TweenProperty::Alpha, 0, 1).repeat(1).yoyo().onComplete([&] {
        completed.push_back("alpha");
    }));
    engine.start(Tween(1).fromTo(&box, TweenProperty::Rotation, 0, 90).repeat(REPEAT_FOREVER));

    // The first completion starts the later job and aborts the one for Y, which therefore keeps 0
    // and does not complete. The endless rotation stops at the end of a play, 90, and has no
    // completion. That leaves the later job as the one still running.
    engine.finishAll();

    EXPECT_EQ(completed, (std::vector<std::string> {"x", "alpha"}));
    EXPECT_EQ(box.x(), 10);
    EXPECT_EQ(box.tweenValue(TweenProperty::Y), 0);
    EXPECT_EQ(box.alpha(), 0); // its last play ran backwards
    EXPECT_EQ(box.tweenValue(TweenProperty::Rotation), 90);
    EXPECT_EQ(engine.runningCount(), 1u);
    // Half a second gives 5, which shows that finishAll() did not advance the job started during
    // it.
    engine.step(0.5);
    EXPECT_DOUBLE_EQ(later.x(), 5);
}

TEST(TweenTest, PausedTimeDoesNotCount)
{
    TweenEngine engine;
    TimerOwner const owner;
    Box box;
    bool called = false;
    engine.delayedCall(owner, 1, [&] { called = true; });
    engine.step(0.5);
    engine.pauseAll();
    engine.step(10);
    // A job may be started during a pause: its start value is written, but its time stays at 0
    // until the engine resumes.
    TweenHandle startedWhilePaused = engine.fromTo(&box, 1, {{TweenProperty::X, 0, 10}});
    engine.step(10);
    EXPECT_FALSE(called);
    EXPECT_EQ(box.x(), 0);

    engine.resumeAll();
    engine.step(0.4);
    EXPECT_FALSE(called);
    // Adds up to 0.5 + 0.4 + 0.1 = 1 for the call, while the box's job has had just the 0.5 since
    // the resume.
    engine.step(0.1);
    EXPECT_TRUE(called);
    EXPECT_DOUBLE_EQ(box.x(), 5);
    EXPECT_TRUE(startedWhilePaused.isRunning());
}

TEST(TweenTest, JobStartedByACompletionBeginsAtTheNextStep)
{
    TweenEngine engine;
    TimerOwner const owner;
    Box box;
    engine.delayedCall(owner, 0.5, [&] { engine.fromTo(&box, 1, {{TweenProperty::X, 0, 10}}); });
    // The call falls due at 0.5 inside a step of 0.75. The 0.25 left over is not given to the new
    // job, so the box is still at 0, and the next 0.25 brings it to 2.5.
    engine.step(0.75);
    EXPECT_EQ(box.x(), 0);
    engine.step(0.25);
    EXPECT_DOUBLE_EQ(box.x(), 2.5);
}

TEST(TweenTest, DelayedCallOnTheLoopFiresOnItsFrame)
{
    VirtualClock clock;
    EventLoop loop(clock);
    TimerOwner const owner;
    TweenEngine engine;
    engine.attach(loop);
    double firedAt = -1;
    std::string order;
    engine.delayedCall(owner, 1, [&] {
        firedAt = loop.timeMs();
        order += "call ";
    });
    loop.after(owner, 1000, [&] { order += "timer "; });
    Box box;
    engine.fromTo(&box, 0.5, {{TweenProperty::X, 0, 1}});

    loop.advance(250);
    EXPECT_NEAR(box.x(), 0.5, 1e-9);
    // This advance ends at 2250 ms, yet the call must see the loop's time at 1000, so the loop has
    // to go through the frames in between.
    loop.advance(2000);

    EXPECT_EQ(firedAt, 1000);
    // The frame that ends the call comes before the timer of the same millisecond.
    EXPECT_EQ(order, "call timer ");
}

TEST(TweenTest, HandlesOutliveTheEngineHarmlessly)
{
    TweenHandle handle;
    {
        TweenEngine engine;
        // Owner and engine both end with this block, so the handle is left with neither.
        TimerOwner const owner;
        handle = engine.delayedCall(owner, 1, [] {});
        EXPECT_TRUE(handle.isRunning());
    }
    EXPECT_FALSE(handle.isRunning());
    handle.abort();
}

TEST(TweenTest, SetterWithOwnerAndNumberTo)
{
    TweenEngine engine;
    Holder holder;
    holder.value = 4;
    std::vector<double> seen;
    // The number starts from its present 4, since to() names just the end value. The setter is
    // called once with 0 at the start, before any step, which is why three values are seen after
    // two steps.
    engine.start(Tween(1)
                     .to(holder, holder.value, 8)
                     .fromTo(
                         holder, [&](double v) { seen.push_back(v); }, 0, 1));
    engine.step(0.5);
    engine.step(0.5);
    EXPECT_DOUBLE_EQ(holder.value, 8);
    EXPECT_EQ(seen, (std::vector<double> {0, 0.5, 1}));
}

} // namespace
} // namespace vexlo
