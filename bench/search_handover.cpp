// Latency of a job switch on the "Search" worker: from startAgent of a new agent to the start of its
// work, while the running agent polls its stop flag once per record.
#include "foundation/Search.h"
#include "foundation/SearchAgent.h"
#include "foundation/SyncEvent.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class RecordAgent : public Vorel::SearchAgent {
public:
    Vorel::SyncEvent working;
    std::atomic<Clock::rep> workStart{0};

protected:
    void searchFunc() override {
        workStart = Clock::now().time_since_epoch().count();
        working.set();
        volatile unsigned sink = 0;
        while (!isStopRequested()) {
            for (unsigned i = 0; i < 2000; ++i) // one record's worth of work
                sink = sink + i;
        }
    }
};

void BM_SearchHandOver(benchmark::State& state) {
    Vorel::Search search;
    search.startOn(nullptr);
    RecordAgent agents[2];
    search.startAgent(&agents[0]);
    agents[0].working.wait();
    int next = 1;
    std::vector<double> latencies;
    for (auto _ : state) {
        RecordAgent& agent = agents[next];
        const Clock::time_point posted = Clock::now();
        search.startAgent(&agent);
        agent.working.wait();
        const double seconds =
            std::chrono::duration<double>(Clock::duration(agent.workStart.load()) - posted.time_since_epoch())
                .count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds);
        next ^= 1;
    }
    search.shutdown();
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50_us"] = latencies[latencies.size() / 2] * 1e6;
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100] * 1e6;
        state.counters["max_us"] = latencies.back() * 1e6;
    }
}
BENCHMARK(BM_SearchHandOver)->UseManualTime()->Iterations(2000);

} // namespace

BENCHMARK_MAIN();
