// The loop's own cost per frame: stepping virtual time, and turns of the real loop.

#include "MallocCounter.h"
#include "runtime/EventLoop.h"
#include "runtime/TimerOwner.h"
#include "runtime/TweenEngine.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vexlo;

// A frame of virtual time with a frame handler and the game's usual timers (a 100 ms tick,
// a 1 s tick, a few one-shot calls re-armed as they fire).
void virtualFrame(benchmark::State& state)
{
    VirtualClock clock(1'750'000'000'000.0);
    EventLoop loop(clock);
    std::uint64_t work = 0;
    TimerOwner const owner;
    loop.onFrame(owner, [&](double delta) { work += static_cast<std::uint64_t>(delta); });
    loop.every(owner, 100, [&] { ++work; });
    loop.every(owner, 1000, [&] { ++work; });
    loop.advance(1000);
    auto const before = vexlo::bench::mallocCount();
    for (auto _ : state)
        loop.advance(EventLoop::FRAME_MS);
    if (!vexlo::bench::mallocCountAvailable())
        state.SetLabel("allocation count unavailable under the address sanitizer");
    state.counters["allocs/frame"] = benchmark::Counter(
        static_cast<double>(vexlo::bench::mallocCount() - before), benchmark::Counter::kAvgIterations);
    benchmark::DoNotOptimize(work);
}
BENCHMARK(virtualFrame);

// A turn of the real loop when nothing is due: poll, check deadlines, no sleep.
void realIdleTurn(benchmark::State& state)
{
    RealClock clock;
    EventLoop loop(clock);
    loop.onFrame(loop, [](double) {});
    for (auto _ : state)
        loop.runOnce(0);
}
BENCHMARK(realIdleTurn);

// Real frames at 60 per second: the real time is the frame period, the CPU time is what
// the loop spends per frame, wake-ups included.
void realFrame(benchmark::State& state)
{
    RealClock clock;
    EventLoop loop(clock);
    TweenEngine engine;
    engine.attach(loop);
    std::uint64_t frames = 0;
    loop.onFrame(loop, [&](double) { ++frames; });
    for (auto _ : state) {
        std::uint64_t const target = frames + 1;
        while (frames < target)
            loop.runOnce(1000);
    }
}
BENCHMARK(realFrame)->Iterations(120)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
