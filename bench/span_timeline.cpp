// Positions on the recorded-span scale of a month-long export (10,000 spans): the video thread asks
// secondsTo for every shown frame, the seek slider asks timeAt. Targets: secondsTo under 2 us, timeAt
// under 5 us.
#include "media/model/SpanTimeline.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace Vorel;

namespace {

constexpr int kSpans = 5000; // two marks each: 10,000 marks

SpanTimeline& monthOfSpans() {
    static SpanTimeline s;
    static const bool filled = [] {
        // 5,000 spans of 4 minutes, 8.9 minutes apart, over a month; added in random order.
        std::vector<int> order(kSpans);
        for (int i = 0; i < kSpans; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(3));
        const PackedTime start(2026, 3, 1, 0, 0, 0);
        for (int i : order) {
            TimeSpan a, b;
            a.setSeconds(i * 534);
            b.setSeconds(i * 534 + 240);
            s.addSpan(TimeRange(Spot(0, start.plus(a), 0), Spot(0, start.plus(b), 0)));
        }
        return true;
    }();
    (void)filled;
    return s;
}

void BM_SecondsTo(benchmark::State& state) {
    SpanTimeline& t = monthOfSpans();
    const PackedTime start(2026, 3, 1, 0, 0, 0);
    std::mt19937 rng(1);
    std::vector<Spot> queries;
    for (int i = 0; i < 1024; ++i) {
        TimeSpan d;
        d.setSeconds(static_cast<int>(rng() % (kSpans * 534)));
        queries.emplace_back(0, start.plus(d), 0);
    }
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(t.secondsTo(queries[i++ & 1023]));
}
BENCHMARK(BM_SecondsTo);

void BM_TimeAt(benchmark::State& state) {
    SpanTimeline& t = monthOfSpans();
    const int total = t.sumSeconds();
    std::mt19937 rng(2);
    std::vector<int> queries;
    for (int i = 0; i < 1024; ++i)
        queries.push_back(static_cast<int>(rng() % static_cast<unsigned>(total)));
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(t.timeAt(queries[i++ & 1023]));
}
BENCHMARK(BM_TimeAt);

} // namespace

BENCHMARK_MAIN();
