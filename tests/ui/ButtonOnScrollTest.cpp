/*
 * Drives a wrapper that makes a visual inside scrolling content answer to taps but not to drags.
 * Each test wraps the middle child of a three-child row and sends pointer events to the stage,
 * which passes them to the wrapper; its callback records the parameters in a shared list. That
 * list, the wrapper's position and scale, and the row's children are then compared. The source has
 * to be chosen before wrapping, because the wrapper takes it over: a plain visual becomes its
 * child, while a two-state button gives up its pictures and disappears.
 */
#include "ui/ButtonOnScroll.h"

#include "../runtime/TestShapes.h"
#include "runtime/Button.h"
#include "runtime/Stage.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using test::addBox;
using Params = ButtonOnScroll::Params;

class ButtonOnScrollTest : public ::testing::Test {
protected:
    ButtonOnScrollTest()
    {
        row.setName("mc_row");
        addBox(row, "mc_before", {0, 0, 10, 10});
        // Covers x 100 to 300 and y 200 to 300, so the usual press at (200, 250) hits its centre.
        // The neighbours on both sides make a wrong child order visible.
        source = &addBox(row, "btn_pick", {100, 200, 200, 100});
        addBox(row, "mc_after", {0, 0, 10, 10});
    }

    ButtonOnScroll& wrapSource(Params params = {"7", "avatar"})
    {
        // The 20 is the largest travel, in stage units here, that still counts as a tap.
        return ButtonOnScroll::wrap(
            *source, 20, [this](Params const& p) { calls.push_back(p); }, std::move(params));
    }

    Stage stage;
    // Refers to a container owned by the stage, so it has to be declared after it.
    Container& row = stage.emplace<Container>();
    DisplayObject* source = nullptr;
    std::vector<Params> calls;
};

// The finger's travel from the press point, and whether lifting it there still counts as a tap.
struct TravelCase {
    double dx;
    double dy;
    bool taps;
};

class ButtonOnScrollTravelTest : public ButtonOnScrollTest, public ::testing::WithParamInterface<TravelCase> { };

TEST_P(ButtonOnScrollTravelTest, ATapIsATravelOfAtMostTheThresholdOnEitherAxis)
{
    TravelCase const c = GetParam();
    ButtonOnScroll& button = wrapSource();
    stage.pointerDown({{200, 250}, 0});
    EXPECT_TRUE(button.pressed());
    stage.pointerMove({{200 + c.dx, 250 + c.dy}, 0});
    stage.pointerUp({{200 + c.dx, 250 + c.dy}, 0});
    if (c.taps) {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], (Params {"7", "avatar"})) << "the whole list as the one argument";
    } else {
        EXPECT_TRUE(calls.empty());
    }
    EXPECT_FALSE(button.pressed());
}

// Each axis is judged alone: (20, -20) is a tap although its straight distance is about 28.3. All
// end points lie inside the box, so the misses at 20.01 come from the threshold and not from
// leaving the button.
INSTANTIATE_TEST_SUITE_P(Threshold, ButtonOnScrollTravelTest,
    ::testing::Values(TravelCase {0, 0, true}, TravelCase {20, 0, true}, TravelCase {-20, 0, true},
        TravelCase {0, 20, true}, TravelCase {0, -20, true}, TravelCase {20, -20, true}, TravelCase {20.01, 0, false},
        TravelCase {-20.01, 0, false}, TravelCase {0, 20.01, false}, TravelCase {0, -20.01, false}));

TEST_F(ButtonOnScrollTest, ACancelledPressStaysCancelledWhenTheFingerComesBack)
{
    wrapSource();
    stage.pointerDown({{200, 250}, 0});
    // 30 units down is over the threshold but still inside the box. At the release the travel is
    // zero again, so the press must have been cancelled by this move and not judged at the end.
    stage.pointerMove({{200, 280}, 0});
    stage.pointerMove({{200, 250}, 0});
    stage.pointerUp({{200, 250}, 0});
    EXPECT_TRUE(calls.empty());
}

TEST_F(ButtonOnScrollTest, TheWrapperTakesTheSourcesPlaceAndName)
{
    ButtonOnScroll& button = wrapSource();
    EXPECT_EQ(row.child("btn_pick"), &button);
    EXPECT_EQ(row.childIndex(button), 1);
    // The wrapper takes over the source's position and the source moves to its origin, so the
    // picture stays where it was on the screen.
    EXPECT_EQ(button.x(), 100);
    EXPECT_EQ(button.y(), 200);
    EXPECT_EQ(source->parent(), &button);
    EXPECT_EQ(source->x(), 0);
    EXPECT_TRUE(button.mouseEnabled());
    EXPECT_TRUE(row.mouseChildren());
}

TEST_F(ButtonOnScrollTest, AnotherVisualGrowsAboutItsCentreAndReturnsToItsHomeRectangle)
{
    ButtonOnScroll& button = wrapSource();
    Rect const home {100, 200, 200, 100};
    EXPECT_EQ(button.homeRect(), home);
    auto expectHome = [&](char const* after) {
        EXPECT_DOUBLE_EQ(button.x(), home.x) << after;
        EXPECT_DOUBLE_EQ(button.y(), home.y) << after;
        EXPECT_DOUBLE_EQ(button.width(), home.width) << after;
        EXPECT_DOUBLE_EQ(button.height(), home.height) << after;
    };
    stage.pointerDown({{200, 250}, 0});
    // At 1.15 the box is 230 by 115. Half of the growth goes to each side, 15 and 7.5, which puts
    // the corner at (85, 192.5) and leaves the centre where it was.
    EXPECT_DOUBLE_EQ(button.x(), 100 - (200 * 1.15 - 200) / 2);
    EXPECT_DOUBLE_EQ(button.y(), 200 - (100 * 1.15 - 100) / 2);
    EXPECT_DOUBLE_EQ(button.scaleX(), 1.15);
    EXPECT_DOUBLE_EQ(button.scaleY(), 1.15);
    stage.pointerUp({{200, 250}, 0});
    expectHome("a tap");
    stage.pointerDown({{200, 250}, 0});
    // 50 units sideways ends at x 250, still on the button, so this is a cancel by travel.
    stage.pointerMove({{250, 250}, 0});
    expectHome("a cancel");
    stage.pointerUp({{250, 250}, 0});
    stage.pointerDown({{200, 250}, 0});
    stage.pointerMove({{200, 600}, 0}); // off the button: a roll-out
    expectHome("a roll-out");
    stage.pointerUp({{200, 600}, 0});
    // Three presses, but only the first was a tap.
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ButtonOnScrollTest, ATwoStateButtonShowsItsDownPictureWhilePressed)
{
    auto up = std::make_unique<Shape>();
    up->setFill(0xFFFFFF);
    up->drawRect(0, 0, 200, 100);
    auto down = std::make_unique<Shape>();
    down->setFill(0xCCCCCC);
    down->drawRect(0, 0, 200, 100);
    // Plain pointers are kept because both pictures are moved into the button and from there to
    // the wrapper. They stay usable as long as the wrapper holds the shapes.
    Shape* const upPicture = up.get();
    Shape* const downPicture = down.get();
    // This destroys the fixture's box, so source must be set to the new button before wrapSource
    // uses it.
    row.destroyChild(*source);
    auto& button = row.emplace<Button>(std::move(up), std::move(down));
    button.setName("btn_pick");
    button.setPosition(100, 200);
    source = &button;
    ButtonOnScroll& wrapper = wrapSource({"3"});
    EXPECT_EQ(row.child("btn_pick"), &wrapper);
    EXPECT_EQ(wrapper.upState(), upPicture);
    EXPECT_EQ(wrapper.downState(), downPicture);
    // The two neighbours and the wrapper; a source left in the row would make it 4.
    EXPECT_EQ(row.numChildren(), 3) << "the source is gone";

    stage.pointerDown({{150, 250}, 0});
    EXPECT_FALSE(upPicture->visible());
    EXPECT_TRUE(downPicture->visible());
    stage.pointerUp({{150, 250}, 0});
    EXPECT_TRUE(upPicture->visible());
    EXPECT_FALSE(downPicture->visible());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (Params {"3"}));
}

TEST_F(ButtonOnScrollTest, PauseIgnoresTouchesAndDisposeRemovesTheWrapper)
{
    ButtonOnScroll& button = wrapSource();
    button.pause();
    // A whole tap during the pause is dropped and not saved up: after the resume the count is 1,
    // not 2.
    stage.pointerDown({{200, 250}, 0});
    stage.pointerUp({{200, 250}, 0});
    EXPECT_TRUE(calls.empty());
    button.resume();
    stage.pointerDown({{200, 250}, 0});
    stage.pointerUp({{200, 250}, 0});
    EXPECT_EQ(calls.size(), 1u);
    button.dispose();
    EXPECT_EQ(row.child("btn_pick"), nullptr);
    // The wrapped source goes with its wrapper, so only the two neighbours are left.
    EXPECT_EQ(row.numChildren(), 2);
}

TEST_F(ButtonOnScrollTest, ACallbackThatDisposesItsButtonIsSafe)
{
    ButtonOnScroll* button = nullptr;
    // The callback captures the pointer by reference, so it sees the value assigned once wrap has
    // returned. The parameters are recorded first, as the dispose may take them away together with
    // the button.
    button = &ButtonOnScroll::wrap(*source, 20, [&](Params const& p) {
        calls.push_back(p);
        button->dispose();
    });
    stage.pointerDown({{200, 250}, 0});
    // The dispose runs in the middle of this call, while the wrapper is still handling the
    // release.
    stage.pointerUp({{200, 250}, 0});
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(row.child("btn_pick"), nullptr);
}

} // namespace
} // namespace vexlo
