// How closely wall-clock pacing shows each frame at its due time: a 30 fps fixture (352x240, 16.67 ms per
// tick, two ticks per frame) paced by PacingClock on the real millisecond clock, each wait slept as the video
// thread sleeps it. Reports the median and the 99th percentile of |due - shown| in milliseconds, where due is
// the first frame's showing time plus the frame's tick distance times the interval.
#include "display/PacingClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

using namespace Vorel;

namespace {

using Steady = std::chrono::steady_clock;

std::uint32_t nowMs() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch()).count());
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t at =
        std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size() - 1)));
    return values[at];
}

void BM_PacingError30fps(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const std::uint32_t ticksPerFrame = 2; // 2 x 16.67 ms = one 30 fps frame
    std::vector<double> errors;
    for (auto _ : state) {
        PacingClock pacing(nowMs);
        pacing.setFrameSize(352, 240, false);
        const double interval = pacing.baseInterval();
        Steady::time_point first;
        const std::uint32_t firstTick = 1000;
        for (int i = 0; i < frames; ++i) {
            const std::uint32_t tick = firstTick + std::uint32_t(i) * ticksPerFrame;
            pacing.beginFrame();
            const int wait = pacing.waitFor(tick, 2, nullptr);
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            const Steady::time_point shown = Steady::now();
            if (i == 0)
                first = shown;
            const double dueMs = double(tick - firstTick) * interval;
            const double shownMs = std::chrono::duration<double, std::milli>(shown - first).count();
            errors.push_back(std::fabs(dueMs - shownMs));
        }
    }
    state.counters["median_ms"] = percentile(errors, 0.5);
    state.counters["p99_ms"] = percentile(errors, 0.99);
    state.counters["frames"] = double(errors.size());
}
BENCHMARK(BM_PacingError30fps)->Arg(150)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
