// One step of the tween engine with many running jobs, as on a busy screen.

#include "MallocCounter.h"
#include "runtime/TweenEngine.h"

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace vexlo;

// Stands in for a display object: a property's enum value is the index into the array, so each
// property a job tweens must have a value below 8.
struct Sprite : Tweenable {
    double values[8] = {};
    double tweenValue(TweenProperty property) const override { return values[static_cast<int>(property)]; }
    void setTweenValue(TweenProperty property, double value) override { values[static_cast<int>(property)] = value; }
};

// Jobs that never end: blinks, back-and-forth moves and multi-step sequences, plus
// long delayed calls, in equal shares.
void startJobs(TweenEngine& engine, std::vector<std::unique_ptr<Sprite>>& sprites, int count)
{
    for (int i = 0; i < count; ++i) {
        // Held by pointer so that a sprite's address, which the running tweens keep, stays the
        // same when the vector grows.
        sprites.push_back(std::make_unique<Sprite>());
        Sprite* sprite = sprites.back().get();
        // Lengths run from 0.50 to 0.99 s and start over at the 51st job, so the repeats are
        // spread over many steps instead of falling on the same one.
        double const seconds = 0.5 + 0.01 * (i % 50);
        switch (i % 4) {
        case 0:
            engine.start(
                Tween(seconds, Ease::QuarticIn).fromTo(sprite, TweenProperty::Alpha, 1, 0.25).repeat(REPEAT_FOREVER));
            break;
        case 1:
            engine.start(Tween(seconds, Ease::ElasticOut)
                             .fromTo(sprite, TweenProperty::X, 0, 100)
                             .fromTo(sprite, TweenProperty::Y, 0, 50)
                             .repeat(REPEAT_FOREVER)
                             .yoyo());
            break;
        case 2:
            engine.start(Tween(seconds, Ease::BounceOut)
                             .to(sprite, TweenProperty::Width, 200)
                             .then(seconds)
                             .to(sprite, TweenProperty::Width, 100)
                             .repeat(REPEAT_FOREVER));
            break;
        default:
            // At 1/60 a step this would take 60 billion steps to fall due, so the job only waits
            // and its empty callback never enters the figures.
            engine.delayedCall(engine, 1e9, [] {});
            break;
        }
    }
}

void tweenStep(benchmark::State& state)
{
    TweenEngine engine;
    std::vector<std::unique_ptr<Sprite>> sprites;
    startJobs(engine, sprites, static_cast<int>(state.range(0)));
    engine.step(1.0 / 60); // reads the `to` start values
    // Taken after the first step, so that neither starting the jobs nor that step counts as
    // steady-state allocation.
    auto const before = vexlo::bench::mallocCount();
    for (auto _ : state)
        engine.step(1.0 / 60);
    if (!vexlo::bench::mallocCountAvailable())
        state.SetLabel("allocation count unavailable under the address sanitizer");
    // kAvgIterations divides the whole loop's difference by its iterations, giving allocations per
    // step.
    state.counters["allocs/step"] = benchmark::Counter(
        static_cast<double>(vexlo::bench::mallocCount() - before), benchmark::Counter::kAvgIterations);
    state.counters["jobs"] = static_cast<double>(engine.runningCount());
}
// Each size divides evenly by four: 100 jobs are 25 of each kind.
BENCHMARK(tweenStep)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
