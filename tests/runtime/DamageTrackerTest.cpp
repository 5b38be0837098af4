/*
 * Tests how the area to redraw is derived by comparing one frame's objects with the previous
 * frame's, and how the renderer uses it. The tracker tests call begin with the frame size, add for
 * the objects in drawing order, then finish; the same tracker must live across frames, since it
 * compares against what it was given last time. The fixture after them renders one stage through
 * two renderers, one with tracking switched off, and uses that one's frame as the reference for
 * the other.
 */
#include "runtime/DamageTracker.h"

#include "runtime/Bitmap.h"
#include "runtime/Renderer.h"
#include "runtime/Shape.h"
#include "runtime/Stage.h"
#include "runtime/TextField.h"

#include <functional>

#include <cairo.h>
#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Their addresses serve as object identities for the tracker; the values are not used.
int a;
int b;
int c;

// Overlapping rectangles would be counted twice, so this is an upper bound on the pixels redrawn.
std::int64_t totalArea(DamageTracker const& t)
{
    std::int64_t sum = 0;
    for (auto const& r : t.rects())
        sum += r.area();
    return sum;
}

// Every pixel of `what` lies in one of the damage rectangles.
bool covers(DamageTracker const& t, PixelRect const& what)
{
    // Right and bottom are exclusive: {10, 10, 20, 20} is 10 by 10 pixels, the last at (19, 19).
    for (int y = what.top; y < what.bottom; ++y)
        for (int x = what.left; x < what.right; ++x) {
            bool inside = false;
            for (auto const& r : t.rects())
                inside = inside || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
            if (!inside)
                return false;
        }
    return true;
}

TEST(DamageTrackerTest, FirstFrameIsFullAndASteadyOneIsEmpty)
{
    DamageTracker t;
    t.begin(100, 100);
    t.add(&a, 1, {10, 10, 20, 20});
    t.finish(false);
    EXPECT_TRUE(t.full());
    ASSERT_EQ(t.rects().size(), 1u);
    EXPECT_EQ(t.rects()[0], (PixelRect {0, 0, 100, 100}));
    t.begin(100, 100);
    t.add(&a, 1, {10, 10, 20, 20});
    t.finish(false);
    EXPECT_FALSE(t.full());
    EXPECT_TRUE(t.rects().empty());
    t.begin(100, 100);
    t.add(&a, 1, {10, 10, 20, 20});
    // The argument forces a full redraw although the object list is the same as in the frame
    // before.
    t.finish(true);
    EXPECT_TRUE(t.full());
    t.begin(120, 100); // a new size
    t.add(&a, 1, {10, 10, 20, 20});
    t.finish(false);
    EXPECT_TRUE(t.full());
}

// Each case: the second frame's objects against the first's (a at 10..20, b at 50..60, c absent);
// the pixels that must be drawn again.
TEST(DamageTrackerTest, DamagesWhereObjectsWereAndAre)
{
    // mustCover lists what has to be redrawn, while atMost caps the summed area so that a
    // needlessly large redraw fails too. For the moved object, two 10 by 10 squares need 200
    // pixels, and 300 still allows one rectangle over 10..40 by 10..20. In the clipped case a
    // single rectangle from (50, 50) to (100, 100) would be 2500, over the cap of 2000.
    struct Case {
        char const* what;
        std::function<void(DamageTracker&)> second;
        std::vector<PixelRect> mustCover;
        std::int64_t atMost;
    };
    std::vector<Case> const cases {
        {"a moved",
            [](DamageTracker& t) {
                t.add(&a, 1, {30, 10, 40, 20});
                t.add(&b, 2, {50, 50, 60, 60});
            },
            {{10, 10, 20, 20}, {30, 10, 40, 20}}, 300},
        {"b changed looks",
            [](DamageTracker& t) {
                t.add(&a, 1, {10, 10, 20, 20});
                // Same identity and place as before, but the number went from 2 to 3, which marks
                // changed looks.
                t.add(&b, 3, {50, 50, 60, 60});
            },
            {{50, 50, 60, 60}}, 100},
        {"a removed",
            [](DamageTracker& t) {
                t.add(&b, 2, {50, 50, 60, 60});
            },
            {{10, 10, 20, 20}}, 100},
        {"c added between",
            [](DamageTracker& t) {
                t.add(&a, 1, {10, 10, 20, 20});
                // A newcomer between a and b leaves their order relative to each other as it was,
                // so this must not turn into a full redraw.
                t.add(&c, 9, {70, 0, 80, 5});
                t.add(&b, 2, {50, 50, 60, 60});
            },
            {{70, 0, 80, 5}}, 50},
        {"clipped by the frame",
            [](DamageTracker& t) {
                t.add(&a, 1, {10, 10, 20, 20});
                // b also leaves its old place at 50..60, so both that and the part of the new
                // place inside the frame are damaged.
                t.add(&b, 2, {90, 90, 130, 130});
            },
            {{50, 50, 60, 60}, {90, 90, 100, 100}}, 2000},
    };
    for (auto const& cs : cases) {
        // A fresh tracker for each case: its first frame is full and just sets the baseline that
        // the second is compared with.
        DamageTracker t;
        t.begin(100, 100);
        t.add(&a, 1, {10, 10, 20, 20});
        t.add(&b, 2, {50, 50, 60, 60});
        t.finish(false);
        t.begin(100, 100);
        cs.second(t);
        t.finish(false);
        EXPECT_FALSE(t.full()) << cs.what;
        for (auto const& r : cs.mustCover)
            EXPECT_TRUE(covers(t, r)) << cs.what;
        EXPECT_LE(totalArea(t), cs.atMost) << cs.what;
        EXPECT_LE(t.rects().size(), DamageTracker::MAX_RECTS) << cs.what;
        // A rectangle equal to its own intersection with the frame does not reach outside it.
        for (auto const& r : t.rects())
            EXPECT_TRUE((PixelRect {0, 0, 100, 100}).intersected(r) == r) << cs.what;
    }
}

// The two squares overlap at 15..20, where the pixels depend on which is drawn last. Identities,
// numbers and bounds all stay the same, so the order of the add calls is the one thing that
// differs.
TEST(DamageTrackerTest, AChangeOfDrawingOrderRedrawsEverything)
{
    DamageTracker t;
    for (int frame = 0; frame < 2; ++frame) {
        t.begin(100, 100);
        if (frame == 0) {
            t.add(&a, 1, {10, 10, 20, 20});
            t.add(&b, 2, {15, 15, 25, 25});
        } else {
            t.add(&b, 2, {15, 15, 25, 25});
            t.add(&a, 1, {10, 10, 20, 20});
        }
        t.finish(false);
    }
    EXPECT_TRUE(t.full());
}

TEST(DamageTrackerTest, ScatteredPiecesMergeIntoFewRectanglesOrTheWholeFrame)
{
    // One distinct address per piece; the vector must not grow afterwards, or the identities would
    // change.
    std::vector<int> ids(300);
    DamageTracker t;
    t.begin(1000, 1000);
    t.finish(false);
    t.begin(1000, 1000);
    // Confetti: 300 small squares over the upper tenth of the frame.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The remainders keep the squares inside the frame: x is at most 989 and y at most 94, so
        // the lowest edge is 102. For i = 27 this gives x = 999 % 990 = 9 and y = 297 % 95 = 12.
        int const x = int(i * 37 % 990), y = int(i * 11 % 95);
        t.add(&ids[i], 1, {x, y, x + 8, y + 8});
    }
    t.finish(false);
    EXPECT_FALSE(t.full());
    EXPECT_LE(t.rects().size(), DamageTracker::MAX_RECTS);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        int const x = int(i * 37 % 990), y = int(i * 11 % 95);
        EXPECT_TRUE(covers(t, {x, y, x + 8, y + 8})) << i;
    }
    // The band of confetti is at most 102 pixels high, so 130 rows leave some slack for merging
    // but not for a redraw of the whole frame.
    EXPECT_LE(totalArea(t), 1000 * 130);
    // The same pieces all over the frame: one full redraw.
    t.begin(1000, 1000);
    // The old and new squares together are at most 600 * 64 = 38,400 of a million pixels, so it is
    // their scatter, not the area they cover, that has to lead to the full redraw.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        int const x = int(i * 37 % 990), y = int(i * 53 % 990);
        t.add(&ids[i], 2, {x, y, x + 8, y + 8});
    }
    t.finish(false);
    EXPECT_TRUE(t.full());
}

// The renderer: what it draws again, and that a frame kept up to date equals one drawn whole.
class DamagedFrameTest : public ::testing::Test {
protected:
    // Builds a scene whose parts are each awkward for partial redraws: a shape at fractional
    // coordinates with soft edges, text with a glow that reaches beyond its box, and a half
    // transparent group.
    DamagedFrameTest()
    {
        whole.setDamageTracking(false);
        auto& backdrop = stage.emplace<Shape>();
        backdrop.setFill(0x203040);
        backdrop.drawRect(0, 0, 200, 200);
        mover = &stage.emplace<Shape>();
        mover->setFill(0xFF8000);
        mover->drawRoundRect(0, 0, 30, 30, 8);
        mover->setPosition(10.3, 10.6);
        label = &stage.emplace<TextField>();
        label->setWidth(100);
        label->setHeight(30);
        label->setPosition(60, 120);
        label->setText("12");
        label->setFilters({GlowFilter {0xFFFFFF, 1, 6, 6, 2}});
        auto& group = stage.emplace<Container>();
        group.setAlpha(0.5);
        for (int i = 0; i < 2; ++i) {
            // The squares overlap from 10 to 20, so a change to one has to be redrawn together
            // with its sibling under the group's opacity.
            auto& s = group.emplace<Shape>();
            s.setFill(0x00FF00);
            s.drawRect(i * 10, 0, 20, 20);
        }
        group.setPosition(150, 20);
        groupChild = static_cast<Shape*>(group.children()[1].get());
    }
    void drawBoth()
    {
        damaged.render(stage);
        whole.render(stage);
    }
    // Compares the complete frames, not just the damaged area, so a stale pixel left outside the
    // damage is found as well. It stops at the first difference.
    bool same() const
    {
        cairo_surface_t* x = damaged.frame().surface();
        cairo_surface_t* y = whole.frame().surface();
        for (int row = 0; row < whole.pixelHeight(); ++row)
            for (int col = 0; col < whole.pixelWidth(); ++col)
                if (damaged.frame().pixel(col, row) != whole.frame().pixel(col, row)) {
                    ADD_FAILURE() << "pixel " << col << ", " << row;
                    return false;
                }
        (void)x;
        (void)y;
        return true;
    }
    Stage stage;
    Renderer damaged {2, Rect {0, 0, 200, 200}};
    Renderer whole {2, Rect {0, 0, 200, 200}};
    // Not owned: these point at objects held by the stage, and are valid as long as those stay in
    // it.
    Shape* mover = nullptr;
    TextField* label = nullptr;
    Shape* groupChild = nullptr;
};

TEST_F(DamagedFrameTest, EachKindOfChangeDrawsOnlyAroundItAndMatchesAWholeFrame)
{
    drawBoth();
    EXPECT_TRUE(damaged.lastRenderWasFull());
    drawBoth();
    EXPECT_TRUE(damaged.damage().empty()) << "a static frame draws nothing";
    struct Step {
        char const* what;
        std::function<void()> change;
    };
    // The steps run in this order on one scene and build on each other: hiding comes before
    // showing again, and the removal of the label comes last because no step may use that pointer
    // after it.
    std::vector<Step> const steps {
        {"moved by a fraction", [&] { mover->setPosition(40.7, 50.2); }},
        {"text changed", [&] { label->setText("11"); }},
        {"opacity", [&] { mover->setAlpha(0.4); }},
        {"filter removed", [&] { label->setFilters({}); }},
        {"colour transform",
            [&] {
                mover->setColorTransform(ColorTransform {0.5, 1, 1, 1, 40, 0, 0, 0});
            }},
        {"child of a group", [&] { groupChild->setX(5); }},
        {"hidden", [&] { mover->setVisible(false); }},
        {"shown again", [&] { mover->setVisible(true); }},
        {"removed", [&] { stage.removeChild(*label); }},
    };
    for (auto const& step : steps) {
        step.change();
        drawBoth();
        EXPECT_FALSE(damaged.lastRenderWasFull()) << step.what;
        std::int64_t area = 0;
        for (auto const& r : damaged.damage())
            area += r.area();
        // Something must be redrawn, yet less than half of the frame; otherwise a tracker that
        // redraws nothing or nearly everything could pass.
        EXPECT_GT(area, 0) << step.what;
        EXPECT_LT(area, std::int64_t(whole.pixelWidth()) * whole.pixelHeight() / 2) << step.what;
        EXPECT_TRUE(same()) << step.what;
    }
    // The background lies behind all objects, so this needs a full redraw although no object
    // changed.
    damaged.setBackgroundColor(0xFF102030);
    whole.setBackgroundColor(0xFF102030);
    drawBoth();
    EXPECT_TRUE(damaged.lastRenderWasFull()) << "a new background";
}

} // namespace
} // namespace vexlo
