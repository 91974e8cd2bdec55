// Throughput of the date-time arithmetic that the exports and the text-in display run per record.
#include "foundation/PackedTime.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using Vorel::PackedTime;

namespace {

// The fixed seed gives every run of one build the same 4096 times. The count is a power of two, so
// the loops below wrap their index with & 4095 instead of a division that would add to the
// measured cost.
std::vector<PackedTime> sampleTimes() {
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::int64_t> seconds(0, 2019686399);
    std::vector<PackedTime> times;
    for (int i = 0; i < 4096; ++i)
        times.push_back(PackedTime::fromUtcSeconds(seconds(rng)));
    return times;
}

void BM_ToUtcSeconds(benchmark::State& state) {
    const std::vector<PackedTime> times = sampleTimes();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(times[i].toUtcSeconds());
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToUtcSeconds);

void BM_SpanBetween(benchmark::State& state) {
    const std::vector<PackedTime> times = sampleTimes();
    std::size_t i = 0;
    for (auto _ : state) {
        // Neighbouring samples form the pair; at i = 4095 the second index is 4096 & 4095 = 0, so
        // it stays inside the vector.
        benchmark::DoNotOptimize(Vorel::spanBetween(times[i], times[(i + 1) & 4095]));
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpanBetween);

void BM_FromUtcSeconds(benchmark::State& state) {
    std::int64_t s = 1234567890;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PackedTime::fromUtcSeconds(s));
        // The step is one day and 61 seconds (86400 + 61), so the date and the time of day both
        // change between conversions. The modulus keeps s in the range sampleTimes() draws from.
        s = (s + 86461) % 2019686400;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FromUtcSeconds);

} // namespace

BENCHMARK_MAIN();
