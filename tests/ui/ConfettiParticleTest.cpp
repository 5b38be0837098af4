/*
 * Drives the confetti emitter frame by frame through a Stage and checks the state it exposes. Each
 * test attaches an emitter, dispatches frames, then compares its particle records, and often the
 * display object behind each, with values worked out from the motion rules. No real time passes:
 * the frame count and the time rate given to the emitter are the only clock. Emitters remove
 * themselves when their squares run out, so the order of frame counts and reads matters
 * throughout.
 */
#include "ui/ConfettiParticle.h"

#include "runtime/Bitmap.h"
#include "runtime/Shape.h"
#include "runtime/Stage.h"

#include <cmath>
#include <numbers>
#include <set>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using Particle = ConfettiParticle::Particle;

class ConfettiParticleTest : public ::testing::Test {
protected:
    // The stage owns the emitter, so the returned reference is valid only until the emitter
    // removes itself. Tests that run to the end check the stage's child count instead of reading
    // the emitter again.
    ConfettiParticle& addEmitter(double baseX = 0, double baseY = 0, double timeRate = 1)
    {
        return stage.add(std::make_unique<ConfettiParticle>(stage, random, baseX, baseY, timeRate));
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            stage.dispatchFrame();
    }
    // A particle's view is taken to be a Container whose first child is the Bitmap. The outer cast
    // is checked and throws std::bad_cast for another child type; the inner static_cast is not
    // checked.
    static Bitmap const& image(Particle const& p)
    {
        return dynamic_cast<Bitmap const&>(static_cast<Container const*>(p.view)->childAt(0));
    }

    Stage stage;
    // The fixed seed makes each run draw the same numbers. Emitters in one test share this source,
    // so a later burst continues the sequence instead of repeating it.
    RandomSource random {20240607};
};

TEST_F(ConfettiParticleTest, NothingIsThrownBeforeTheFirstFrame)
{
    auto& emitter = addEmitter();
    EXPECT_TRUE(emitter.particles().empty());
    EXPECT_EQ(emitter.numChildren(), 0);
    frames(1);
    EXPECT_EQ(emitter.particles().size(), 80u);
    EXPECT_EQ(emitter.numChildren(), 80);
    EXPECT_EQ(emitter.emissions(), 1);
    frames(5);
    EXPECT_EQ(emitter.emissions(), 1) << "one burst only";
    EXPECT_EQ(emitter.particles().size(), 80u);
}

// After the first frame each square has moved once, so where and how fast it started can be
// read back: v0 = v / 0.96 (less gravity for vy), start = position - v.
struct Placement {
    double baseX;
    double baseY;
};

class ConfettiPlacementTest : public ConfettiParticleTest, public ::testing::WithParamInterface<Placement> { };

TEST_P(ConfettiPlacementTest, BurstLeavesFromBothSidesAtMidHeightAlternatingLeftAndRight)
{
    auto const [baseX, baseY] = GetParam();
    auto& emitter = addEmitter(baseX, baseY);
    frames(1);
    auto const& particles = emitter.particles();
    ASSERT_EQ(particles.size(), 80u);
    for (std::size_t i = 0; i < particles.size(); ++i) {
        Particle const& p = particles[i];
        SCOPED_TRACE(testing::Message() << "particle " << i);
        double const vx0 = p.vx / 0.96;
        // Undoes (vy0 + 1) * 0.96. A start of -40 becomes -37.44 after one frame, and -37.44 /
        // 0.96 - 1 gives -40 back.
        double const vy0 = p.vy / 0.96 - 1;
        // The first move used the velocity after drag, so p.vx is subtracted here, not vx0.
        double const startX = p.x - p.vx;
        double const startY = p.y - p.vy;
        EXPECT_NEAR(startY, baseY + 568, 1e-9);
        // Even squares start 106 points left of a 640-point width, odd ones 106 points right of it
        // (746 = 640 + 106). The speed ranges are half open, so only the end that can be reached,
        // 5 or -5, gets a rounding tolerance.
        if (i % 2 == 0) {
            EXPECT_NEAR(startX, baseX - 106, 1e-9);
            EXPECT_GE(vx0, 5 - 1e-9);
            EXPECT_LT(vx0, 35);
        } else {
            EXPECT_NEAR(startX, baseX + 746, 1e-9);
            EXPECT_GT(vx0, -35);
            EXPECT_LE(vx0, -5 + 1e-9);
        }
        EXPECT_GT(vy0, -60);
        EXPECT_LE(vy0, -20 + 1e-9);
        for (double spin : {p.rx, p.ry, p.rz}) {
            EXPECT_GE(spin, -10);
            EXPECT_LT(spin, 10);
        }
        EXPECT_EQ(p.color, ConfettiParticle::COLORS[i % 6]);
        EXPECT_EQ(image(p).bitmapData()->pixel(20, 20), 0xFF000000u | p.color) << "opaque square of its colour";
        EXPECT_EQ(image(p).bitmapData()->width(), 40);
        EXPECT_EQ(image(p).bitmapData()->height(), 40);
        EXPECT_DOUBLE_EQ(p.view->x(), p.x);
        EXPECT_DOUBLE_EQ(p.view->y(), p.y);
    }
}

// Test names must be unique within a suite, so a third placement needs a name of its own here.
INSTANTIATE_TEST_SUITE_P(Bases, ConfettiPlacementTest, ::testing::Values(Placement {0, 0}, Placement {25, -40}),
    [](auto const& info) { return info.index == 0 ? std::string("Default") : std::string("Offset"); });

TEST_F(ConfettiParticleTest, SpreadsOverItsRangesRatherThanRepeatingOneValue)
{
    auto& emitter = addEmitter();
    frames(1);
    std::set<double> vxs;
    // Both seeds lie outside the possible range of -60 to -20, so the first particle replaces
    // them.
    double lowest = 0;
    double highest = -100;
    for (auto const& p : emitter.particles()) {
        vxs.insert(p.vx);
        lowest = std::min(lowest, p.vy / 0.96 - 1);
        highest = std::max(highest, p.vy / 0.96 - 1);
    }
    EXPECT_EQ(vxs.size(), 80u);
    EXPECT_LT(lowest, -50);
    EXPECT_GT(highest, -30);
}

// Gravity comes before drag, and the time rate scales every change: a step at rate t is
// v' = (v + t) * 0.96^t, then x' = x + v' * t.
TEST_F(ConfettiParticleTest, OneStepAppliesGravityThenDragThenMovesByTheTimeRate)
{
    for (double rate : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "time rate " << rate);
        auto& emitter = addEmitter(0, 0, rate);
        frames(1);
        // Copied by value, because the next frame changes the emitter's own record.
        Particle const before = emitter.particles()[3];
        frames(1);
        Particle const after = emitter.particles()[3];
        // At rate 2 the drag is 0.96 squared, 0.9216: a vy of -40 becomes (-40 + 2) * 0.9216 =
        // -35.0208, and y then changes by twice that.
        double const drag = std::pow(0.96, rate);
        EXPECT_NEAR(after.vy, (before.vy + rate) * drag, 1e-9);
        EXPECT_NEAR(after.vx, before.vx * drag, 1e-9);
        EXPECT_NEAR(after.x, before.x + after.vx * rate, 1e-9);
        EXPECT_NEAR(after.y, before.y + after.vy * rate, 1e-9);
        EXPECT_NEAR(after.rotationZ, before.rotationZ + before.rz * rate, 1e-9);
        EXPECT_NEAR(after.life, before.life - rate, 1e-9);
        // Outlasts the effect at either rate, so the emitter is gone from the stage before the
        // next pass adds its own.
        frames(200);
    }
}

// The effect lasts 120 frames at 60 fps whatever the frame rate: 60 frames at 30 fps
// (time rate 2), 240 at 120 fps.
struct Rate {
    double framesPerSecond;
    int lastFrame;
};

class ConfettiLifeTest : public ConfettiParticleTest, public ::testing::WithParamInterface<Rate> { };

TEST_P(ConfettiLifeTest, LastsTwoSecondsThenRemovesItself)
{
    auto const [fps, lastFrame] = GetParam();
    EXPECT_DOUBLE_EQ(lastFrame / fps, 2.0);
    // Life falls by the time rate each frame: at 30 fps the rate is 2, and a life of 120 is used
    // up in 60 frames.
    auto& emitter = addEmitter(0, 0, 60 / fps);
    frames(lastFrame - 1);
    // Must stop the test on failure, since the emitter read next would already be destroyed.
    ASSERT_EQ(stage.numChildren(), 1);
    EXPECT_EQ(emitter.particles().size(), 80u) << "every square lives as long as the others";
    frames(1);
    EXPECT_EQ(stage.numChildren(), 0) << "gone with its last square";
}

INSTANTIATE_TEST_SUITE_P(FrameRates, ConfettiLifeTest,
    ::testing::Values(Rate {60, 120}, Rate {30, 60}, Rate {120, 240}),
    [](auto const& info) { return std::to_string(static_cast<int>(info.param.framesPerSecond)) + "fps"; });

TEST_F(ConfettiParticleTest, ShrinksWithItsLifeButNeverBelowHalfSize)
{
    auto& emitter = addEmitter();
    frames(1);
    EXPECT_DOUBLE_EQ(emitter.particles()[0].scale, 1.0);
    frames(29); // the 30th update sees life 91
    // Scale comes from the life before that update's own decrement: the first update sees 120, the
    // 30th sees 120 - 29 = 91.
    EXPECT_DOUBLE_EQ(emitter.particles()[0].scale, 91.0 / 120);
    frames(89); // the last frame before the end: life 1 gives 1/120, held at 0.5
    for (auto const& p : emitter.particles()) {
        EXPECT_DOUBLE_EQ(p.scale, 0.5);
        // The flip about X and Y only ever narrows the square below its scale.
        if (p.view->visible()) {
            EXPECT_LE(std::abs(p.view->scaleX()), 0.5 + 1e-12);
            EXPECT_LE(std::abs(p.view->scaleY()), 0.5 + 1e-12);
        }
    }
}

TEST_F(ConfettiParticleTest, SquaresFlipAboutXAndYAsTheyTurnInTheScreenPlane)
{
    auto& emitter = addEmitter();
    frames(1);
    bool mirrored = false;
    for (int frame = 0; frame < 60; ++frame) {
        for (auto const& p : emitter.particles()) {
            if (!p.view->visible())
                continue;
            // The axes cross over: a turn about Y narrows the width, a turn about X the height. At
            // scale 0.8 a rotationY of 60 gives a scaleX of 0.4, and 120 gives -0.4, the mirrored
            // back.
            EXPECT_NEAR(p.view->scaleX(), std::cos(p.rotationY * std::numbers::pi / 180) * p.scale, 1e-9);
            EXPECT_NEAR(p.view->scaleY(), std::cos(p.rotationX * std::numbers::pi / 180) * p.scale, 1e-9);
            // remainder() folds the difference into -180 to 180, so 370 and 10 degrees count as
            // equal.
            EXPECT_NEAR(std::remainder(p.view->rotation() - p.rotationZ, 360), 0, 1e-9)
                << "the runtime keeps angles in one turn";
            mirrored = mirrored || p.view->scaleX() < 0;
        }
        frames(1);
    }
    EXPECT_TRUE(mirrored) << "past 90 degrees a square shows its back";
}

TEST_F(ConfettiParticleTest, TwoBurstsAreIndependent)
{
    auto& first = addEmitter();
    frames(30);
    auto& second = addEmitter();
    frames(1);
    ASSERT_EQ(second.particles().size(), 80u);
    EXPECT_NE(first.particles()[0].vx, second.particles()[0].vx);
    frames(89); // the first one's 120th frame
    ASSERT_EQ(stage.numChildren(), 1);
    EXPECT_EQ(&stage.childAt(0), static_cast<DisplayObject*>(&second));
    EXPECT_EQ(second.particles().size(), 80u);
    frames(30);
    EXPECT_EQ(stage.numChildren(), 0);
}

TEST_F(ConfettiParticleTest, RemovesItselfFromAnyParentAndSurvivesHavingNone)
{
    Container holder; // not a stage: the emitter is destroyed at once, inside its handler
    holder.add(std::make_unique<ConfettiParticle>(stage, random));
    // Held by the test and never given a parent, it outlives its effect and can still be
    // inspected. Both emitters get their frames through the stage passed to the constructor, not
    // through a parent.
    auto orphan = std::make_unique<ConfettiParticle>(stage, random);
    frames(119);
    EXPECT_EQ(holder.numChildren(), 1);
    EXPECT_EQ(orphan->particles().size(), 80u);
    frames(1);
    EXPECT_EQ(holder.numChildren(), 0);
    EXPECT_TRUE(orphan->particles().empty());
    EXPECT_EQ(orphan->numChildren(), 0) << "each square's object goes as it dies";
    frames(5); // the orphan has stopped listening
    EXPECT_EQ(orphan->emissions(), 1);
}

TEST_F(ConfettiParticleTest, TouchesPassThroughToTheScreenBelow)
{
    auto button = std::make_unique<Shape>();
    button->setFill(0x336699);
    button->drawRect(0, 0, 640, 1136);
    DisplayObject& below = stage.addChild(std::move(button));
    auto& emitter = addEmitter();
    frames(20);
    // Wherever a square is, the screen under it still gets the touch.
    int onScreen = 0;
    for (auto const& p : emitter.particles()) {
        // Only points strictly inside the button count, as elsewhere there is nothing below to
        // hit.
        if (p.x > 0 && p.x < 640 && p.y > 0 && p.y < 1136) {
            EXPECT_EQ(stage.hitTarget({p.x, p.y}), &below);
            ++onScreen;
        }
    }
    EXPECT_GT(onScreen, 0) << "the squares have flown onto the screen by now";
}

} // namespace
} // namespace vexlo
