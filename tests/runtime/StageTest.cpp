/*
 * Sends pointer and frame input to a Stage and checks which handlers run, on which object and in
 * what order. The fixture puts two boxes in one container, a covering x 0 to 100 and b covering x
 * 200 to 300, so a test picks its target by the x it passes. Spy turns events into strings, and
 * comparing the whole log also shows that no watched event fired too often. Roll, tap and move
 * events are checked this way, while the later tests count frame listeners and follow a Button's
 * state through the same input calls.
 */
#include "runtime/Stage.h"

#include "TestShapes.h"
#include "runtime/Button.h"
#include "runtime/Shape.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Records "<event>:<currentTarget>@<target>" for every handler that ran.
struct Spy {
    std::vector<std::string> log;
    // The handlers keep a plain pointer to this Spy, so it has to stay in place for as long as
    // input is sent to the watched objects.
    void watch(DisplayObject& o, std::initializer_list<EventType> types)
    {
        for (EventType t : types)
            o.addHandler(t, [this, t](Event& e) {
                log.push_back(label(t) + ":" + nameOf(e.currentTarget) + "@" + nameOf(e.target));
            });
    }
    // An object without a name is logged as "stage". That works because the fixture names the list
    // and both boxes, so any new object in a scene needs a name too.
    static std::string nameOf(DisplayObject* o) { return o ? (o->name().empty() ? "stage" : o->name()) : "null"; }
    static std::string label(EventType t)
    {
        switch (t) {
        case EventType::Press:
            return "press";
        case EventType::Release:
            return "release";
        case EventType::Tap:
            return "tap";
        case EventType::Move:
            return "move";
        case EventType::RollOver:
            return "over";
        case EventType::RollOut:
            return "out";
        case EventType::StageLeave:
            return "leave";
        default:
            return "other";
        }
    }
};

using test::addBox;

struct StageFixture : ::testing::Test {
    // The order of these members matters: list is created inside stage, and a and b inside list,
    // while the fixture is being initialised.
    Stage stage;
    Container& list = stage.emplace<Container>();
    Shape& a = addBox(list, "a", {0, 0, 100, 100});
    Shape& b = addBox(list, "b", {200, 0, 100, 100});
    Spy spy;
    StageFixture() { list.setName("list"); }
    void down(double x, double y) { stage.pointerDown({{x, y}}); }
    void up(double x, double y) { stage.pointerUp({{x, y}}); }
    void move(double x, double y) { stage.pointerMove({{x, y}}); }
};

TEST_F(StageFixture, TapIsPressAndReleaseOnTheSameObjectAndBubbles)
{
    spy.watch(a, {EventType::Press, EventType::Release, EventType::Tap});
    spy.watch(list, {EventType::Tap});
    down(10, 10);
    up(20, 20);
    // The last entry shows bubbling: the current target has moved up to list, but the target is
    // still a.
    EXPECT_EQ(spy.log, (std::vector<std::string> {"press:a@a", "release:a@a", "tap:a@a", "tap:list@a"}));
}

TEST_F(StageFixture, ReleaseElsewhereIsNoTap)
{
    spy.watch(a, {EventType::Press, EventType::Tap});
    spy.watch(b, {EventType::Release, EventType::Tap});
    down(10, 10);
    up(210, 10);
    EXPECT_EQ(spy.log, (std::vector<std::string> {"press:a@a", "release:b@b"}));
}

TEST_F(StageFixture, RollOutWhenThePointerLeavesAndStageLeave)
{
    spy.watch(a, {EventType::RollOver, EventType::RollOut});
    spy.watch(list, {EventType::RollOver, EventType::RollOut});
    spy.watch(stage, {EventType::StageLeave});
    move(10, 10);
    move(20, 20); // still over a: nothing new
    // Roll events do not bubble: their target equals the object that handles them. Entering goes
    // from the outside in, list before a, and leaving goes from the inside out.
    move(210, 10); // from a to b: a is left, list is not
    move(10, 10);
    stage.pointerLeave();
    EXPECT_EQ(spy.log,
        (std::vector<std::string> {
            "over:list@list", "over:a@a", "out:a@a", "over:a@a", "out:a@a", "out:list@list", "leave:stage@stage"}));
}

TEST_F(StageFixture, ASecondFingerIsIgnoredWhileTheFirstIsDown)
{
    spy.watch(a, {EventType::Press, EventType::Release, EventType::Tap});
    spy.watch(b, {EventType::Press, EventType::Release, EventType::Tap});
    stage.pointerDown({{10, 10}, 1});
    // Finger 2 presses and releases over b, yet b logs nothing, because finger 1 holds the press
    // until its own up.
    stage.pointerDown({{210, 10}, 2});
    stage.pointerMove({{250, 10}, 2});
    stage.pointerUp({{210, 10}, 2});
    stage.pointerUp({{10, 10}, 1});
    stage.pointerUp({{10, 10}, 1}); // a stray second up: a release, no tap
    EXPECT_EQ(spy.log, (std::vector<std::string> {"press:a@a", "release:a@a", "tap:a@a", "release:a@a"}));
    stage.pointerDown({{210, 10}, 2}); // once the first is up, any finger may press
    EXPECT_EQ(spy.log.back(), "press:b@b");
    // Leaving must also forget the finger that is down. Otherwise finger 2 would still hold the
    // press and the one from finger 3 would be ignored.
    stage.pointerLeave(); // its up is lost with the window's focus
    stage.pointerDown({{10, 10}, 3});
    EXPECT_EQ(spy.log.back(), "press:a@a");
}

TEST_F(StageFixture, StopPropagationKeepsAncestorsOut)
{
    // The handler sits on the target, which the event reaches before it climbs to list, so
    // stopping it here leaves the log empty.
    a.onTap([](Event& e) { e.stopPropagation(); });
    spy.watch(list, {EventType::Tap});
    down(10, 10);
    up(10, 10);
    EXPECT_TRUE(spy.log.empty());
}

TEST_F(StageFixture, RemovedHandlerNoLongerFires)
{
    int taps = 0;
    HandlerId const id = a.onTap([&](Event&) { ++taps; });
    down(10, 10);
    up(10, 10);
    EXPECT_TRUE(a.removeHandler(id));
    // The id is used up by the first removal, so a second attempt reports false and changes
    // nothing.
    EXPECT_FALSE(a.removeHandler(id));
    down(10, 10);
    up(10, 10);
    EXPECT_EQ(taps, 1);
}

TEST_F(StageFixture, HandlerThatDestroysItsObjectIsSafeAndDestructionWaitsForTheDispatch)
{
    WeakHandle<DisplayObject> handle(&a);
    bool aliveInSecondHandler = false;
    int listTaps = 0;
    // Destroying a inside its own handler takes it out of list at once but delays the destructor.
    // The event still has to reach the second handler and then list, both with a valid target.
    a.onTap([&](Event&) { list.destroyChild(a); });
    a.onTap([&](Event&) { aliveInSecondHandler = true; });
    list.onTap([&](Event& e) {
        ++listTaps;
        // Detached already but not yet destroyed while the dispatch runs.
        EXPECT_FALSE(handle.expired());
        EXPECT_EQ(list.child("a"), nullptr);
        EXPECT_EQ(e.target, handle.get());
    });
    down(10, 10);
    up(10, 10);
    EXPECT_TRUE(aliveInSecondHandler); // the list of handlers was fixed before the dispatch
    EXPECT_EQ(listTaps, 1);
    EXPECT_TRUE(handle.expired()); // gone once the dispatch returned
}

TEST_F(StageFixture, HandlerRemovingALaterHandlerStopsIt)
{
    HandlerId second = 0;
    int secondRuns = 0;
    a.onPress([&](Event&) { a.removeHandler(second); });
    // The id is known only once this call returns, so the first handler captures second by
    // reference and reads it when the press arrives. Removing a handler by id takes effect within
    // the running dispatch, unlike destroying the object, which lets its remaining handlers run.
    second = a.onPress([&](Event&) { ++secondRuns; });
    down(10, 10);
    EXPECT_EQ(secondRuns, 0);
}

TEST_F(StageFixture, MovesGoToWhatIsUnderThePointer)
{
    spy.watch(a, {EventType::Move});
    spy.watch(stage, {EventType::Move});
    down(10, 10);
    move(50, 50);
    // The point lies between the right edge of a at 100 and the left edge of b at 200. The press
    // that began on a does not capture the move.
    move(150, 50); // over nothing: the stage gets it
    EXPECT_EQ(spy.log, (std::vector<std::string> {"move:a@a", "move:stage@a", "move:stage@stage"}));
}

TEST_F(StageFixture, FrameListenersAddedOrDestroyedDuringAFrame)
{
    std::vector<std::string> log;
    auto late = std::make_unique<Shape>();
    auto victim = std::make_unique<Shape>();
    Shape* lateRaw = late.get();
    // This listener is registered before the victim's, so it runs first and can destroy the victim
    // while that one is still waiting for its turn.
    a.onFrame(stage, [&](Event&) {
        log.push_back("a");
        lateRaw->onFrame(stage, [&](Event&) { log.push_back("late"); }); // starts next frame
        victim.reset(); // dies before its turn in this frame
    });
    victim->onFrame(stage, [&](Event&) { log.push_back("victim"); });
    stage.dispatchFrame();
    EXPECT_EQ(log, (std::vector<std::string> {"a"}));
    log.clear();
    // Without this the second frame would log "a" again and add one more late listener.
    a.removeHandlers(EventType::Frame);
    stage.dispatchFrame();
    EXPECT_EQ(log, (std::vector<std::string> {"late"}));
}

TEST_F(StageFixture, FrameEventsReachListenersUntilTheyDie)
{
    int frames = 0;
    auto temp = std::make_unique<Shape>();
    // temp is not added to the stage's tree: passing the stage is enough to hear its frames.
    temp->onFrame(stage, [&](Event&) { ++frames; });
    stage.dispatchFrame();
    temp.reset();
    stage.dispatchFrame();
    EXPECT_EQ(frames, 1);
}

TEST(StageButtonTest, PressedPictureWhileDownAndOverWhileHovered)
{
    Stage stage;
    auto picture = [](std::uint32_t color) {
        auto s = std::make_unique<Shape>();
        s->setFill(color);
        s->drawRect(0, 0, 100, 50);
        return s;
    };
    auto& button = stage.add(std::make_unique<Button>(picture(0x505050), picture(0x808080)));
    stage.pointerMove({{10, 10}});
    EXPECT_EQ(button.state(), ButtonState::Over);
    EXPECT_EQ(button.currentPicture(), button.upState()); // no hover picture: the normal one
    stage.pointerDown({{10, 10}});
    EXPECT_EQ(button.state(), ButtonState::Down);
    EXPECT_EQ(button.currentPicture(), button.downState());
    // The press outlives the drag: off the button it shows Up, and coming back while still held
    // gives Down, not Over.
    stage.pointerMove({{300, 300}}); // dragged off while held
    EXPECT_EQ(button.state(), ButtonState::Up);
    stage.pointerMove({{10, 10}});
    EXPECT_EQ(button.state(), ButtonState::Down);
    stage.pointerUp({{10, 10}});
    EXPECT_EQ(button.state(), ButtonState::Over);
    stage.pointerLeave();
    EXPECT_EQ(button.state(), ButtonState::Up);
}

} // namespace
} // namespace vexlo
