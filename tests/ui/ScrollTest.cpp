/*
 * Feeds pointer, wheel, key and frame events to a Stage and checks how a Scroll moves a masked
 * list. A press inside the mask starts a drag, a release lets the list coast, and each dispatched
 * frame then damps it, settles it towards a target or leaves it idle. A wheel notch, or a page key
 * on a paging list, sets a target directly. Positions are the list's y, which rests between a
 * negative min and a max equal to the top of the mask, so scrolling towards the end of the content
 * makes y smaller.
 */
#include "ui/Scroll.h"

#include "../runtime/TestShapes.h"
#include "app/KeyboardInput.h"
#include "runtime/Stage.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using test::addBox;
using Motion = Scroll::Motion;

// A list as the screens build one: a frame that takes the touches, a 500-point window from
// y = 100 and a 2000-point list in it whose rows take no touches themselves.
class ScrollTest : public ::testing::Test {
protected:
    static constexpr double MASK_TOP = 100;
    static constexpr double MASK_HEIGHT = 500;
    static constexpr double LIST_HEIGHT = 2000;

    ScrollTest()
    {
        root.setName("mc_root");
        frame = &addBox(root, "mc_frame", {0, 0, 640, 1136});
        mask = &addBox(root, "mc_mask", {0, MASK_TOP, 640, MASK_HEIGHT});
        list = &root.emplace<Container>();
        list->setName("mc_list");
        // With the row and the list closed to the mouse, a press over the content goes to what
        // lies behind it.
        addBox(*list, "row", {0, 0, 640, LIST_HEIGHT}).setMouseEnabled(false);
        list->setMouseEnabled(false);
        list->setY(MASK_TOP);
        root.setMouseEnabled(false);
        stage.setMouseChildren(true);
    }

    Scroll& makeScroll(double frameRate = 60, double pageLength = 0, double min = minFor(LIST_HEIGHT))
    {
        // MASK_TOP is passed as max, the y at which the list's top meets the window's top. A page
        // length of 0 makes a free list that coasts without snapping to pages.
        scroll = std::make_unique<Scroll>(stage, *frame, mask, *list, true, min, MASK_TOP, frameRate, 1, pageLength);
        return *scroll;
    }
    // The y at which the content's end rests 9 points above the window's bottom: for 2000 points,
    // 100 + 500 - 2009 = -1409.
    static double minFor(double height) { return MASK_TOP + MASK_HEIGHT - (height + 9); }

    void press(double x, double y) { stage.pointerDown({{x, y}, 0}); }
    void moveTo(double x, double y) { stage.pointerMove({{x, y}, 0}); }
    void release(double x, double y) { stage.pointerUp({{x, y}, 0}); }
    // A drag from (320, y0) in steps of dy points; the last step is the release velocity.
    void drag(double y0, double dy, int steps)
    {
        press(320, y0);
        for (int i = 1; i <= steps; ++i)
            moveTo(320, y0 + dy * i);
        // Releasing at the last move's position adds no movement, so the velocity stays that of
        // the last step.
        release(320, y0 + dy * steps);
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            stage.dispatchFrame();
    }
    // Returns the number of frames dispatched, 0 if already idle. The limit ends the loop when the
    // list never comes to rest, so a result equal to it means no idle state was seen.
    int framesUntilIdle(int limit = 2000)
    {
        int n = 0;
        while (scroll->motion() != Motion::Idle && n < limit) {
            stage.dispatchFrame();
            ++n;
        }
        return n;
    }

    Stage stage;
    KeyboardInput keyboard {stage};
    // Built from the stage, as the keyboard is, so the stage must be declared before both.
    Container& root = stage.emplace<Container>();
    Shape* frame = nullptr;
    Shape* mask = nullptr;
    Container* list = nullptr;
    // Declared last so that it is destroyed first, while the stage, mask and list it was given
    // still exist.
    std::unique_ptr<Scroll> scroll;
};

TEST_F(ScrollTest, DragMovesTheListWithNoResistanceAndAPressOutsideTheMaskDoesNothing)
{
    makeScroll();
    EXPECT_EQ(list->mask(), mask);
    press(320, 50); // above the window
    moveTo(320, 150);
    EXPECT_EQ(list->y(), MASK_TOP);
    EXPECT_EQ(scroll->motion(), Motion::Idle);
    release(320, 150);

    press(320, 300);
    moveTo(320, 420);
    EXPECT_EQ(scroll->motion(), Motion::Dragging);
    EXPECT_EQ(list->y(), MASK_TOP + 120) << "past max while dragging, without resistance";
    EXPECT_EQ(scroll->velocity().y, 120);
}

TEST_F(ScrollTest, APointerLeavingTheMaskEndsTheDragAsAReleaseAndTheListCoasts)
{
    makeScroll();
    press(320, 500);
    moveTo(320, 400);
    moveTo(320, 380);
    moveTo(320, 620); // below the window
    EXPECT_EQ(scroll->motion(), Motion::Inertial);
    EXPECT_EQ(list->y(), MASK_TOP - 120) << "the move outside does not move the list";
    moveTo(320, 500);
    EXPECT_EQ(list->y(), MASK_TOP - 120) << "the drag is over";
    frames(1);
    // The velocity is the -20 of the last move inside the window; the jump to 620 does not count.
    // One frame takes the list from -20 to -39.
    EXPECT_DOUBLE_EQ(list->y(), MASK_TOP - 120 - 20 * 0.95);
}

TEST_F(ScrollTest, ReleasedAboveMaxTakesOneDampedStepThenSettlesAtTenPercentAndSnaps)
{
    makeScroll();
    drag(300, 20, 3); // the list rests 60 below max, moving down by 20 a move
    ASSERT_EQ(list->y(), MASK_TOP + 60);
    // This frame still belongs to the coasting: it moves the list from 160 to 179, finds it past
    // max and only then sets the target. Settling starts on the next frame, with 171.1 and then
    // 163.99.
    frames(1);
    double expected = MASK_TOP + 60 + 20 * 0.95;
    EXPECT_DOUBLE_EQ(list->y(), expected);
    EXPECT_EQ(scroll->motion(), Motion::Settling);
    EXPECT_EQ(scroll->target(), MASK_TOP);
    int settled = 0;
    while (std::abs(MASK_TOP - expected) >= 1) {
        expected += (MASK_TOP - expected) * 0.1;
        frames(1);
        ++settled;
        ASSERT_DOUBLE_EQ(list->y(), expected) << "frame " << settled;
    }
    EXPECT_EQ(scroll->motion(), Motion::Settling) << "the gap under 1 is measured on the next frame";
    frames(1);
    EXPECT_EQ(list->y(), MASK_TOP) << "snapped exactly";
    EXPECT_EQ(scroll->motion(), Motion::Idle);
}

TEST_F(ScrollTest, ShortContentSettlesBackToMaxAfterAnyDrag)
{
    // With min equal to max, any other position is out of bounds, so a drag either way has to come
    // back.
    makeScroll(60, 0, MASK_TOP); // min = max
    for (double dy : {-30.0, 25.0}) {
        drag(300, dy, 4);
        framesUntilIdle();
        EXPECT_EQ(list->y(), MASK_TOP) << dy;
    }
}

TEST_F(ScrollTest, AFlickSlowerThanATenthStopsWhereItIs)
{
    makeScroll();
    // The list is released at 0 and can coast at most 50 * 0.95 / 0.05 = 950 points further, which
    // keeps it above the min of -1409. No bound interferes with the slowdown.
    drag(300, -50, 2); // well inside the bounds
    double const released = list->y();
    // 50 damped by 0.95 a frame falls under 0.1 after this many frames; each frame adds it.
    double v = -50;
    double y = released;
    int n = 0;
    // Same order as a coasting frame: damp, move, then compare. The frame that falls under 0.1
    // therefore still moves the list and is counted.
    do {
        v *= 0.95;
        y += v;
        ++n;
    } while (std::abs(v) >= 0.1);
    EXPECT_EQ(framesUntilIdle(), n);
    EXPECT_NEAR(list->y(), y, 1e-9) << "no snap to anything";
    EXPECT_EQ(scroll->velocity().y, 0);
}

TEST_F(ScrollTest, DampingAndSettlingAreCorrectedForTheFrameRate)
{
    struct Case {
        double frameRate;
        double slowdown;
    };
    for (Case const c : {Case {60, 0.95}, Case {30, 0.95 * 0.95}, Case {120, std::sqrt(0.95)}}) {
        makeScroll(c.frameRate);
        // Far enough from both bounds that a second of coasting at any of the three rates never
        // reaches one.
        list->setY(-500);
        EXPECT_NEAR(scroll->slowdownRate(), c.slowdown, 1e-12) << c.frameRate;
        drag(300, -10, 1);
        // One second of frames leaves the same velocity at every frame rate.
        frames(static_cast<int>(c.frameRate));
        // About 0.46 in size, still above the 0.1 at which coasting stops, so this reads a moving
        // list.
        EXPECT_NEAR(scroll->velocity().y, -10 * std::pow(0.95, 60), 1e-9) << c.frameRate;

        // Settling takes 10 % of the gap per 60th of a second.
        scroll->pause();
        scroll->resume();
        list->setY(MASK_TOP + 100);
        drag(300, 0, 1);
        frames(2); // the inertial frame finds it past max, the next one settles
        // The share of the gap grows in proportion to the frame time: 10 points at 60 fps, 20 at
        // 30 and 5 at 120.
        EXPECT_NEAR(list->y(), MASK_TOP + 100 - 100 * 0.1 * 60 / c.frameRate, 1e-9) << c.frameRate;
        // Without this, makeScroll would build the next Scroll while the old one was still
        // attached to the same stage and list.
        scroll.reset();
    }
}

struct PageCase {
    double releaseAt; // the list's y when released
    double velocity; // of the last move
    double min;
    double expectedTarget;
};

class ScrollPagingTest : public ScrollTest, public ::testing::WithParamInterface<PageCase> { };

// The targets follow from (100 - y) / 200, rounded down when the list moves down or is still and
// up when it moves up. At -150 that is 1.25: page 1 is y -100, page 2 is y -300. The result is
// then held at min.
TEST_P(ScrollPagingTest, TheFirstFrameInsideTheBoundsSnapsToAPageBoundary)
{
    PageCase const c = GetParam();
    makeScroll(60, 200, c.min);
    // Starts one move short, so that the single move below both reaches releaseAt and sets the
    // velocity.
    list->setY(c.releaseAt - c.velocity);
    press(320, 300);
    moveTo(320, 300 + c.velocity);
    release(320, 300 + c.velocity);
    frames(1);
    EXPECT_EQ(scroll->motion(), Motion::Settling);
    EXPECT_DOUBLE_EQ(scroll->target(), c.expectedTarget);
    EXPECT_EQ(scroll->velocity().y, 0);
    framesUntilIdle();
    EXPECT_EQ(list->y(), c.expectedTarget);
}

// Pages of 200 below max = 100: boundaries 100, -100, -300, ...
INSTANTIATE_TEST_SUITE_P(Pages, ScrollPagingTest,
    ::testing::Values(PageCase {-150, 10, -1300, -100}, // moving down: the boundary at or above its page
        PageCase {-150, -10, -1300, -300}, // moving up: the next boundary below
        PageCase {-150, 0, -1300, -100}, // still: the boundary above
        PageCase {-100, 0, -1300, -100}, // on a boundary and still: stays
        PageCase {-1200, -10, -1250, -1250}, // the boundary below min: clamped to min
        PageCase {90, 5, -1300, 100})); // just under max moving down: max

TEST_F(ScrollTest, APressDuringInertiaOrSettlingGrabsTheListWhereItIs)
{
    makeScroll();
    drag(300, -40, 2);
    frames(3);
    ASSERT_EQ(scroll->motion(), Motion::Inertial);
    double const y = list->y();
    press(320, 300);
    EXPECT_EQ(scroll->motion(), Motion::Dragging);
    EXPECT_EQ(scroll->velocity().y, 0);
    frames(5);
    EXPECT_EQ(list->y(), y) << "no more coasting while held";
    moveTo(320, 310);
    EXPECT_DOUBLE_EQ(list->y(), y + 10);
}

TEST_F(ScrollTest, PauseDropsTheDragAndIgnoresPointersUntilResumed)
{
    makeScroll();
    press(320, 300);
    moveTo(320, 250);
    scroll->pause();
    EXPECT_EQ(scroll->motion(), Motion::Idle);
    moveTo(320, 200);
    release(320, 200);
    frames(10);
    EXPECT_EQ(list->y(), MASK_TOP - 50);
    drag(300, -30, 2);
    EXPECT_EQ(list->y(), MASK_TOP - 50) << "paused";
    scroll->resume();
    drag(300, -30, 2);
    // 50 from before the pause plus 60 now; no frame has run since the release, so no coasting is
    // included.
    EXPECT_EQ(list->y(), MASK_TOP - 110);
}

TEST_F(ScrollTest, TheListTornDownUnderTheScrollIsHarmless)
{
    makeScroll();
    drag(300, -40, 2);
    // Destroyed while coasting. The fixture's list pointer dangles from here on, so only the
    // scroll may be asked.
    root.destroyChild(*list);
    frames(3);
    EXPECT_EQ(scroll->motion(), Motion::Idle);
}

TEST_F(ScrollTest, TheWheelScrollsAFreeListWithinItsBounds)
{
    makeScroll();
    stage.wheel({{320, 300}, 0, -2});
    EXPECT_EQ(scroll->motion(), Motion::Settling);
    EXPECT_EQ(scroll->target(), MASK_TOP - 2 * Scroll::WHEEL_STEP);
    // The notch is added to the target, not to the list's current y, which has not moved yet.
    stage.wheel({{320, 300}, 0, -1});
    EXPECT_EQ(scroll->target(), MASK_TOP - 3 * Scroll::WHEEL_STEP) << "notches add up on the way";
    framesUntilIdle();
    EXPECT_EQ(list->y(), MASK_TOP - 3 * Scroll::WHEEL_STEP);

    stage.wheel({{320, 300}, 0, 10});
    EXPECT_EQ(scroll->target(), MASK_TOP) << "never past max";
    stage.wheel({{320, 300}, 0, -1000});
    EXPECT_EQ(scroll->target(), minFor(LIST_HEIGHT)) << "never past min";
    framesUntilIdle();

    // The list now rests at min, so an upward notch would have room to move it; only the pointer's
    // position makes it stay idle.
    stage.wheel({{320, 50}, 0, 3}); // above the window
    EXPECT_EQ(scroll->motion(), Motion::Idle);
    scroll->pause();
    stage.wheel({{320, 300}, 0, 3});
    EXPECT_EQ(scroll->motion(), Motion::Idle);
}

TEST_F(ScrollTest, WheelAndPageKeysPageAPagingList)
{
    makeScroll(60, 200).listenToKeys(keyboard);
    keyboard.key({KeyCode::PageUp});
    EXPECT_EQ(scroll->motion(), Motion::Idle) << "already on the first page";
    keyboard.key({KeyCode::PageDown});
    EXPECT_EQ(scroll->target(), MASK_TOP - 200);
    keyboard.key({KeyCode::PageDown});
    EXPECT_EQ(scroll->target(), MASK_TOP - 400) << "a second press while settling goes a page further";
    framesUntilIdle();
    EXPECT_EQ(list->y(), MASK_TOP - 400);
    stage.wheel({{320, 300}, 0, 1});
    EXPECT_EQ(scroll->target(), MASK_TOP - 200) << "a notch is a page";
    framesUntilIdle();

    // Hides the parent, not the list itself, so visibility has to be judged through the ancestors.
    root.setVisible(false);
    keyboard.key({KeyCode::PageDown});
    EXPECT_EQ(scroll->motion(), Motion::Idle) << "a hidden list takes no keys";
    root.setVisible(true);
    scroll->pause();
    keyboard.key({KeyCode::PageDown});
    EXPECT_EQ(scroll->motion(), Motion::Idle) << "nor a paused one";
}

TEST_F(ScrollTest, PageKeysLeaveAFreeListAlone)
{
    makeScroll().listenToKeys(keyboard);
    keyboard.key({KeyCode::PageDown});
    EXPECT_EQ(scroll->motion(), Motion::Idle);
    EXPECT_EQ(list->y(), MASK_TOP);
}

TEST_F(ScrollTest, TheStageAsTouchAreaEndsTheDragWhenThePointerLeavesIt)
{
    // The stage itself takes the touches here, and the frame is closed to the mouse so that it
    // plays no part.
    scroll = std::make_unique<Scroll>(stage, stage, mask, *list, true, minFor(LIST_HEIGHT), MASK_TOP, 60, 1);
    frame->setMouseEnabled(false);
    press(320, 300);
    moveTo(320, 280);
    stage.pointerLeave();
    EXPECT_EQ(scroll->motion(), Motion::Inertial);
}

} // namespace
} // namespace vexlo
