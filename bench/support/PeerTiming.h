// Side-by-side timing against ffmpeg: runs a command that carries -benchmark several times, warm, and
// gives the median and the least of its user + system seconds. The benchmarks put these beside their own
// CPU-time figures as counters (ours_*, peer_*, ratio) and name the peer's command in their label, which
// bench/report.sh turns into one table.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace Vorel::benchpeer {

inline std::string runCapture(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, got);
    ::pclose(p);
    return out;
}

/// CPU seconds of this thread.
inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct PeerTime {
    double median = 0; // seconds; 0 when the command gave no figures
    double least = 0;
    std::string error;
};

/// `runs` timings of an ffmpeg command with -benchmark (the first run unmeasured, to warm the caches).
inline PeerTime timeFfmpeg(const std::string& cmd, int runs = 5) {
    PeerTime t;
    std::vector<double> seconds;
    for (int k = 0; k <= runs; ++k) {
        const std::string out = runCapture(cmd);
        double user = 0, sys = 0;
        const size_t at = out.find("bench: utime=");
        if (at == std::string::npos ||
            std::sscanf(out.c_str() + at, "bench: utime=%lfs stime=%lfs", &user, &sys) != 2) {
            t.error = "no ffmpeg benchmark figures from: " + cmd + "\n" + out;
            return t;
        }
        if (k > 0)
            seconds.push_back(user + sys);
    }
    std::sort(seconds.begin(), seconds.end());
    t.median = seconds[seconds.size() / 2];
    t.least = seconds.front();
    return t;
}

/// The sums of the medians and of the least times of several commands (one per stream), each timed as
/// timeFfmpeg does; stops at the first that gives no figures.
inline PeerTime timeFfmpegSum(const std::vector<std::string>& cmds) {
    PeerTime total;
    for (const std::string& cmd : cmds) {
        const PeerTime t = timeFfmpeg(cmd);
        if (!t.error.empty())
            return t;
        total.median += t.median;
        total.least += t.least;
    }
    return total;
}

/// Counters of one side-by-side figure: both rates in items (named by `unit`) per second of CPU time, and
/// their ratio; the label names the unit and the peer's command.
inline void reportSideBySide(benchmark::State& state, double items, double ourSeconds, const PeerTime& peer,
                             const std::string& unit, const std::string& peerCommand) {
    const double ours = ourSeconds > 0 ? items / ourSeconds : 0;
    state.counters["ours_per_s"] = ours;
    if (peer.median > 0) {
        state.counters["peer_per_s"] = items / peer.median;
        state.counters["peer_best_per_s"] = items / peer.least;
        state.counters["ratio"] = ours / (items / peer.median);
    }
    state.SetLabel(unit + "; peer: " + peerCommand);
}

} // namespace Vorel::benchpeer
