/*
 * Maps a progress value to an eased one through a compile-time table of plain functions. Each
 * enumerator selects the row at its own numeric value, and applyEase, easingFunction and easeName
 * all find that row through entry(). Only applyEase cleans its input first; a pointer from
 * easingFunction receives progress exactly as its caller passes it. There is no mutable state, so
 * calls may come in any order.
 */
#include "runtime/Easing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vexlo {

namespace {

double linear(double t)
{
    return t;
}

// Whole powers by multiplication: std::pow costs several times more, and the tween engine
// calls these for every moving value on every frame.
template <int POWER> constexpr double power(double t)
{
    double result = t;
    // The result already holds one factor, so POWER - 1 rounds remain; power<1> skips the loop,
    // which powerInOut<2> relies on.
    for (int i = 1; i < POWER; ++i)
        result *= t;
    return result;
}

template <int POWER> double powerIn(double t)
{
    return power<POWER>(t);
}
template <int POWER> double powerOut(double t)
{
    // The ease-in curve turned half a circle about (0.5, 0.5): powerOut<2>(0.25) is 1 - 0.75 *
    // 0.75 = 0.4375.
    return 1 - power<POWER>(1 - t);
}
template <int POWER> double powerInOut(double t)
{
    // The factor 2^(POWER - 1) makes the halves meet at 0.5: for cubic, 4 * 0.125 on the left and
    // 1 - 1 / 2 on the right.
    return t < 0.5 ? power<POWER - 1>(2) * power<POWER>(t) : 1 - power<POWER>(-2 * t + 2) / 2;
}

// Elastic curves: a sine of period 0.3 under an exponential envelope. The end points are
// set exactly because the envelope only tends to them.
constexpr double ELASTIC_C4 = 2 * std::numbers::pi / 3;
// Used with 20 * t, so one wave lasts 4.5 / 20 = 0.225 of the run.
constexpr double ELASTIC_C5 = 2 * std::numbers::pi / 4.5;

double elasticIn(double t)
{
    if (t <= 0 || t >= 1)
        return t <= 0 ? 0 : 1;
    return -std::exp2(10 * t - 10) * std::sin((t * 10 - 10.75) * ELASTIC_C4);
}

double elasticOut(double t)
{
    // Without this, t = 1 would give about 1.0005.
    if (t <= 0 || t >= 1)
        return t <= 0 ? 0 : 1;
    return std::exp2(-10 * t) * std::sin((t * 10 - 0.75) * ELASTIC_C4) + 1;
}

double elasticInOut(double t)
{
    if (t <= 0 || t >= 1)
        return t <= 0 ? 0 : 1;
    return t < 0.5 ? -(std::exp2(20 * t - 10) * std::sin((20 * t - 11.125) * ELASTIC_C5)) / 2
                   : (std::exp2(-20 * t + 10) * std::sin((20 * t - 11.125) * ELASTIC_C5)) / 2 + 1;
}

double bounceOut(double t)
{
    // N is D squared, so the first parabola reaches exactly 1 at t = 1 / D; the later offsets make
    // each following arc start at 1 too.
    constexpr double N = 7.5625;
    constexpr double D = 2.75;
    if (t < 1 / D)
        return N * t * t;
    if (t < 2 / D) {
        t -= 1.5 / D;
        return N * t * t + 0.75;
    }
    if (t < 2.5 / D) {
        t -= 2.25 / D;
        return N * t * t + 0.9375;
    }
    t -= 2.625 / D;
    return N * t * t + 0.984375;
}

double bounceIn(double t)
{
    return 1 - bounceOut(1 - t);
}

double bounceInOut(double t)
{
    return t < 0.5 ? (1 - bounceOut(1 - 2 * t)) / 2 : (1 + bounceOut(2 * t - 1)) / 2;
}

struct EaseEntry {
    Ease ease;
    EasingFunction function;
    char const* name;
};

// In the order of the enum, so that the table is indexed by it (checked below).
constexpr std::array<EaseEntry, EASE_COUNT> EASES = {{
    {Ease::Linear, linear, "linear"},
    {Ease::QuadraticIn, powerIn<2>, "quadraticIn"},
    {Ease::QuadraticOut, powerOut<2>, "quadraticOut"},
    {Ease::QuadraticInOut, powerInOut<2>, "quadraticInOut"},
    {Ease::CubicIn, powerIn<3>, "cubicIn"},
    {Ease::CubicOut, powerOut<3>, "cubicOut"},
    {Ease::CubicInOut, powerInOut<3>, "cubicInOut"},
    {Ease::QuarticIn, powerIn<4>, "quarticIn"},
    {Ease::QuarticOut, powerOut<4>, "quarticOut"},
    {Ease::QuarticInOut, powerInOut<4>, "quarticInOut"},
    {Ease::QuinticIn, powerIn<5>, "quinticIn"},
    {Ease::QuinticOut, powerOut<5>, "quinticOut"},
    {Ease::QuinticInOut, powerInOut<5>, "quinticInOut"},
    {Ease::ElasticIn, elasticIn, "elasticIn"},
    {Ease::ElasticOut, elasticOut, "elasticOut"},
    {Ease::ElasticInOut, elasticInOut, "elasticInOut"},
    {Ease::BounceIn, bounceIn, "bounceIn"},
    {Ease::BounceOut, bounceOut, "bounceOut"},
    {Ease::BounceInOut, bounceInOut, "bounceInOut"},
}};

constexpr bool tableFollowsEnum()
{
    for (std::size_t i = 0; i < EASES.size(); ++i) {
        if (static_cast<std::size_t>(EASES[i].ease) != i)
            return false;
    }
    return true;
}
// A missing row also fails here: it would be zero-filled and carry the value of Linear.
static_assert(tableFollowsEnum());

EaseEntry const& entry(Ease ease)
{
    auto const index = static_cast<std::size_t>(ease);
    // Values outside the enum, negative ones included since the cast wraps them to huge indexes,
    // fall back to linear.
    return index < EASES.size() ? EASES[index] : EASES[0];
}

} // namespace

EasingFunction easingFunction(Ease ease)
{
    return entry(ease).function;
}

double applyEase(Ease ease, double progress)
{
    // NaN (a zero-length step divided through) counts as finished.
    double const t = std::isnan(progress) ? 1.0 : std::clamp(progress, 0.0, 1.0);
    return entry(ease).function(t);
}

char const* easeName(Ease ease)
{
    return entry(ease).name;
}

} // namespace vexlo
