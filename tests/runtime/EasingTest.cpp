/*
 * Checks the easing curves as functions from progress 0..1 to a value, partly by properties that
 * hold for whole families and partly by single known values. The family tests derive out and
 * in-out from the in curve, so a mistake in one of the three shows as a mismatch. Curves are
 * reached by index, which relies on the enum running without gaps from 0 to EASE_COUNT.
 */
#include "runtime/Easing.h"

#include <cmath>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

Ease easeAt(std::size_t index)
{
    return static_cast<Ease>(index);
}

TEST(EasingTest, EveryCurveStartsAtZeroAndEndsAtOne)
{
    for (std::size_t i = 0; i < EASE_COUNT; ++i) {
        SCOPED_TRACE(easeName(easeAt(i)));
        EXPECT_NEAR(applyEase(easeAt(i), 0), 0, 1e-12);
        EXPECT_NEAR(applyEase(easeAt(i), 1), 1, 1e-12);
        // Outside the range the ends hold.
        EXPECT_NEAR(applyEase(easeAt(i), -0.5), 0, 1e-12);
        EXPECT_NEAR(applyEase(easeAt(i), 7), 1, 1e-12);
    }
}

TEST(EasingTest, OutIsInMirroredAndInOutIsHalfWayAtTheMiddle)
{
    struct Family {
        Ease in;
        Ease out;
        Ease inOut;
        bool inOutIsInTwiceAsFast; // elastic in-out has a period of its own
    };
    Family const families[] = {
        {Ease::QuadraticIn, Ease::QuadraticOut, Ease::QuadraticInOut, true},
        {Ease::CubicIn, Ease::CubicOut, Ease::CubicInOut, true},
        {Ease::QuarticIn, Ease::QuarticOut, Ease::QuarticInOut, true},
        {Ease::QuinticIn, Ease::QuinticOut, Ease::QuinticInOut, true},
        {Ease::ElasticIn, Ease::ElasticOut, Ease::ElasticInOut, false},
        {Ease::BounceIn, Ease::BounceOut, Ease::BounceInOut, true},
    };
    for (auto const& family : families) {
        SCOPED_TRACE(easeName(family.in));
        for (double t = 0.05; t < 1; t += 0.1) {
            // Out is in turned about the centre: for the quadratic at 0.25, in(0.75) is 0.5625, so
            // out is 0.4375.
            EXPECT_NEAR(applyEase(family.out, t), 1 - applyEase(family.in, 1 - t), 1e-9) << t;
            // In-out runs the in curve at double speed over the first half.
            if (t < 0.5 && family.inOutIsInTwiceAsFast) {
                // Quadratic at 0.25: in(0.5) / 2 = 0.125.
                EXPECT_NEAR(applyEase(family.inOut, t), applyEase(family.in, 2 * t) / 2, 1e-9) << t;
            }
        }
        EXPECT_NEAR(applyEase(family.inOut, 0.5), 0.5, 1e-9);
        // The second half of in-out is the first turned about the middle.
        for (double t = 0.05; t < 0.5; t += 0.1)
            EXPECT_NEAR(applyEase(family.inOut, 1 - t), 1 - applyEase(family.inOut, t), 1e-9) << t;
    }
}

TEST(EasingTest, KnownValuesAndShapes)
{
    EXPECT_DOUBLE_EQ(applyEase(Ease::Linear, 0.3), 0.3);
    EXPECT_DOUBLE_EQ(applyEase(Ease::QuadraticIn, 0.5), 0.25);
    EXPECT_DOUBLE_EQ(applyEase(Ease::CubicOut, 0.5), 0.875);
    EXPECT_DOUBLE_EQ(applyEase(Ease::QuarticIn, 0.5), 0.0625);
    EXPECT_DOUBLE_EQ(applyEase(Ease::QuinticIn, 0.5), 0.03125);
    // In the second half this is 1 - in(0.5) / 2 = 1 - 0.125.
    EXPECT_NEAR(applyEase(Ease::QuadraticInOut, 0.75), 0.875, 1e-12);
    EXPECT_NEAR(applyEase(Ease::ElasticOut, 0.5), 1.015625, 1e-12);
    // The mirror of the line above: 1 - 1.015625. Elastic curves leave the range 0..1 on both
    // sides.
    EXPECT_NEAR(applyEase(Ease::ElasticIn, 0.5), -0.015625, 1e-12);
    EXPECT_NEAR(applyEase(Ease::BounceOut, 0.5), 0.765625, 1e-12);
    // Bounce touches the ground at the end of its first arc.
    EXPECT_NEAR(applyEase(Ease::BounceOut, 1 / 2.75), 1, 1e-12);
    double peak = 0;
    double lowest = 1;
    // Samples in steps of a thousandth, fine enough to catch the overshoot and to see that the
    // bounce stays within 0..1.
    for (double t = 0; t <= 1; t += 0.001) {
        peak = std::max(peak, applyEase(Ease::ElasticOut, t));
        lowest = std::min(lowest, applyEase(Ease::BounceOut, t));
        EXPECT_LE(applyEase(Ease::BounceOut, t), 1 + 1e-12);
    }
    EXPECT_GT(peak, 1.05); // elastic overshoots
    EXPECT_GE(lowest, 0);
    // Not-a-number fails all ordered comparisons; it has to come out as the end value rather than
    // spread into an object's properties.
    EXPECT_DOUBLE_EQ(applyEase(Ease::QuarticIn, std::nan("")), 1);
}

TEST(EasingTest, NamesAreDistinct)
{
    std::set<std::string> names;
    // The set drops repeats, so two curves with one name would leave it smaller than EASE_COUNT.
    for (std::size_t i = 0; i < EASE_COUNT; ++i)
        names.insert(easeName(easeAt(i)));
    EXPECT_EQ(names.size(), EASE_COUNT);
}

} // namespace
} // namespace vexlo
