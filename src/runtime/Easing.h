#pragma once
// The easing curves of the tween engine: stateless functions from progress 0..1 to eased
// progress, with f(0) = 0 and f(1) = 1. Elastic and bounce overshoot in between.

#include <array>
#include <cstddef>

namespace vexlo {

enum class Ease {
    Linear,
    QuadraticIn,
    QuadraticOut,
    QuadraticInOut,
    CubicIn,
    CubicOut,
    CubicInOut,
    QuarticIn,
    QuarticOut,
    QuarticInOut,
    QuinticIn,
    QuinticOut,
    QuinticInOut,
    ElasticIn,
    ElasticOut,
    ElasticInOut,
    BounceIn,
    BounceOut,
    BounceInOut,
};

inline constexpr std::size_t EASE_COUNT = static_cast<std::size_t>(Ease::BounceInOut) + 1;

using EasingFunction = double (*)(double progress);

// The curve of an ease; progress outside 0..1 is clamped.
EasingFunction easingFunction(Ease ease);
double applyEase(Ease ease, double progress);
char const* easeName(Ease ease);

} // namespace vexlo
