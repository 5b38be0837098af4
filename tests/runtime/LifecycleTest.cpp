/*
 * Checks how Lifecycle tells its listeners about activation and deactivation. Each test registers
 * callbacks that leave a trace in a string or counter, drives the state by hand and compares the
 * trace. Besides plain reporting, the tests change the set of listeners during an event and
 * destroy a listener's owner.
 */
#include "runtime/Lifecycle.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(LifecycleTest, OnlyChangesAreReported)
{
    Lifecycle lifecycle;
    std::string events;
    lifecycle.onActivate([&] { events += "A"; });
    lifecycle.onDeactivate([&] { events += "D"; });

    lifecycle.activate(); // already active
    lifecycle.deactivate();
    lifecycle.deactivate(); // minimised after losing focus
    lifecycle.activate();
    lifecycle.activate();

    EXPECT_EQ(events, "DA");
}

// The game keeps exactly one of its two handlers registered: leaving swaps in the return
// handler and the return swaps the leave handler back.
TEST(LifecycleTest, HandlersThatSwapThemselvesDuringAnEvent)
{
    Lifecycle lifecycle;
    std::string events;
    ListenerId leave = 0;
    ListenerId back = 0;
    // Both functions are declared before either is assigned, since each body registers the other
    // and reads it through a reference when it runs.
    std::function<void()> onDeactivate;
    std::function<void()> onActivate;
    onDeactivate = [&] {
        events += "D";
        lifecycle.remove(leave);
        back = lifecycle.onActivate(onActivate);
    };
    onActivate = [&] {
        events += "A";
        lifecycle.remove(back);
        leave = lifecycle.onDeactivate(onDeactivate);
    };
    leave = lifecycle.onDeactivate(onDeactivate);

    for (int i = 0; i < 3; ++i) {
        lifecycle.deactivate();
        lifecycle.activate();
    }

    EXPECT_EQ(events, "DADADA");
    // The last event was an activation, whose handler removed back and registered leave anew, so
    // only leave is still known.
    EXPECT_FALSE(lifecycle.remove(back));
    EXPECT_TRUE(lifecycle.remove(leave));
}

TEST(LifecycleTest, ListenerAddedDuringAnEventHearsOnlyTheNextOne)
{
    Lifecycle lifecycle;
    int late = 0;
    // The second deactivation also adds another inner listener; it must wait in turn, or late
    // would reach 2.
    lifecycle.onDeactivate([&] { lifecycle.onDeactivate([&] { ++late; }); });
    lifecycle.deactivate();
    EXPECT_EQ(late, 0);
    lifecycle.activate();
    lifecycle.deactivate();
    EXPECT_EQ(late, 1);
}

TEST(LifecycleTest, ListenersOfADestroyedOwnerAreDropped)
{
    Lifecycle lifecycle;
    int calls = 0;
    auto owner = std::make_unique<Trackable>();
    lifecycle.onDeactivate(*owner, [&] { ++calls; });
    lifecycle.onActivate(*owner, [&] { ++calls; });
    owner.reset();
    lifecycle.deactivate();
    lifecycle.activate();
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace vexlo
