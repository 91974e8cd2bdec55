// Shown frames per second in the real window, played forward in the main window on an X server:
// - BM_WindowShownFrames: 16 cameras of CIF at 30 pictures a second (480 a second recorded, the four
//   sample codecs over the cameras);
// - BM_Window32D1/0 and /1: 32 cameras of D1 (704 x 480, a 60-field clock, so the ticks give exactly 30
//   pictures a second per camera: 960 a second to show) in H.264 and in MPEG-4;
// - BM_Window32D1At576: 32 cameras of D1 at 704 x 576 H.264, 30 pictures a second each (960 to show);
// - BM_Window16D1: 16 cameras of D1 at 704 x 576 H.264 (480 to show), which bench/report.sh also runs on
//   2 cores;
// - BM_Window32D1Capacity: the same 32-camera clip played as fast as the pipeline decodes it (the play
//   speed far beyond any the pacing can keep): the decode capacity. bench/report.sh runs it pinned to 1, 2,
//   3 and all cores (taskset), since the pipeline takes one decode worker a core it may run on.
// Run it under Xvfb:
//   xvfb-run -a -s '-screen 0 1280x800x24' build/bench_window_shown_frames
// Counted: the frames the pipeline's video thread drew, over the seconds of play after the first; beside
// them the CPU share (of one core) of the video thread, the decode workers (all, and the busiest), the UI
// thread and the whole process over the same seconds, the video thread's CPU milliseconds per drawn frame,
// and the process's peak resident size. bench/report.sh runs each round in its own process, so the peak is
// that round's.
#include "app/MessageSink.h"
#include "app/ReelRunnerDlg.h"
#include "bench/support/WindowBench.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

using namespace Vorel;

namespace {

using Clock = std::chrono::steady_clock;

using benchwindow::openCountingWindow;
using benchwindow::sampleClip;

std::string sixteenCameraClip() {
    return sampleClip("sixteen-cif-30.zvd", "--cameras 16 --seconds 20 --fps 30 --size 352x288 --no-events");
}

// Clock ticks of CPU (user + system) per thread name, and of the whole process, from /proc.
struct CpuSample {
    std::map<std::string, long long> byName;
    long long mainThread = 0;
    long long process = 0;
};

// utime + stime of a stat line: the fields after the parenthesised name are 3 onwards, those two are 14 and
// 15. The name itself may hold spaces and parentheses, so it ends at the last ')'.
bool parseStat(const std::string& line, std::string& name, long long& ticks) {
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int n = 3; rest >> field; ++n) {
        if (n == 14)
            utime = std::atoll(field.c_str());
        if (n == 15) {
            stime = std::atoll(field.c_str());
            ticks = utime + stime;
            return true;
        }
    }
    return false;
}

std::string readLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

CpuSample sampleCpu() {
    CpuSample sample;
    std::string name;
    long long ticks = 0;
    if (parseStat(readLine("/proc/self/stat"), name, ticks))
        sample.process = ticks;
    const std::string self = std::to_string(getpid());
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            if (!parseStat(readLine(std::string("/proc/self/task/") + e->d_name + "/stat"), name, ticks))
                continue;
            if (self == e->d_name)
                sample.mainThread = ticks;
            else
                sample.byName[name] += ticks;
        }
        closedir(dir);
    }
    return sample;
}

// VmHWM of /proc/self/status in MiB.
double peakRssMiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// The UI thread runs its event loop for that long, sleeping between events as the program's own loop does
// (a loop of processEvents would spin and count as UI work).
void pump(Clock::duration d) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(d), &loop, &QEventLoop::quit);
    loop.exec();
}

// Plays the clip for the given seconds (after one of settling) and sets the counters; unpaced plays it at a
// speed no pacing keeps up with.
void playAndCount(benchmark::State& state, const std::string& clip, int seconds, int recordedPerSecond,
                  bool unpaced = false) {
    for (auto _ : state) {
        auto window = openCountingWindow(clip);
        if (!window) {
            state.SkipWithError("the clip does not open");
            return;
        }
        const auto loadLimit = Clock::now() + std::chrono::seconds(30);
        while (!window->clipLoaded() && Clock::now() < loadLimit)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!window->clipLoaded()) {
            state.SkipWithError("the clip did not load within 30 s");
            return;
        }
        window->onCommand(id(Cmd::Play));
        pump(std::chrono::seconds(1)); // the queues fill and pacing settles
        // Set once the play command began (its begin resets the speeds).
        if (unpaced) {
            window->pipeline().setPlaySpeed(32000);
            pump(std::chrono::milliseconds(200));
        }
        const long before = window->shown.load();
        const CpuSample cpuBefore = sampleCpu();
        const auto start = Clock::now();
        pump(std::chrono::seconds(seconds));
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const CpuSample cpuAfter = sampleCpu();
        const long drawn = window->shown.load() - before;
        state.SetIterationTime(elapsed);
        const double tick = double(sysconf(_SC_CLK_TCK));
        auto share = [&](long long a, long long b) { return double(b - a) / tick / elapsed; };
        const auto video = [](const CpuSample& c) {
            const auto it = c.byName.find("video");
            return it == c.byName.end() ? 0LL : it->second;
        };
        state.counters["shown_per_s"] = double(drawn) / elapsed;
        state.counters["recorded_per_s"] = recordedPerSecond;
        state.counters["video_cpu"] = share(video(cpuBefore), video(cpuAfter));
        // The video thread's CPU per drawn frame: what a frame costs, whatever share of a core the
        // thread got on a busy machine.
        state.counters["video_ms_per_frame"] =
            drawn > 0 ? 1000.0 * double(video(cpuAfter) - video(cpuBefore)) / tick / double(drawn) : 0.0;
        double decodeAll = 0, decodeMost = 0;
        int workers = 0;
        for (const auto& [name, ticks] : cpuAfter.byName) {
            if (name.rfind("decode ", 0) != 0)
                continue;
            const auto it = cpuBefore.byName.find(name);
            const double one = share(it == cpuBefore.byName.end() ? 0LL : it->second, ticks);
            decodeAll += one;
            decodeMost = std::max(decodeMost, one);
            ++workers;
        }
        state.counters["decode_cpu"] = decodeAll;
        state.counters["decode_cpu_most"] = decodeMost;
        state.counters["decode_workers"] = workers;
        state.counters["ui_cpu"] = share(cpuBefore.mainThread, cpuAfter.mainThread);
        state.counters["process_cpu"] = share(cpuBefore.process, cpuAfter.process);
        window.reset();
        state.counters["peak_rss_mib"] = peakRssMiB();
    }
}

void BM_WindowShownFrames(benchmark::State& state) {
    const std::string clip = sixteenCameraClip();
    if (clip.empty()) {
        state.SkipWithError("make-sample failed");
        return;
    }
    playAndCount(state, clip, static_cast<int>(state.range(0)), 16 * 30);
}
BENCHMARK(BM_WindowShownFrames)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// 32 cameras of D1 at 30 pictures a second: range(0) 0 is H.264, 1 MPEG-4.
void BM_Window32D1(benchmark::State& state) {
    const bool h264 = state.range(0) == 0;
    const std::string clip =
        sampleClip(h264 ? "thirty-two-d1-h264-30.zvd" : "thirty-two-d1-mpeg4-30.zvd",
                   std::string("--cameras 32 --seconds 12 --fps 30 --size 704x480 --audio none --no-events "
                               "--codec ") +
                       (h264 ? "h264" : "mpeg4"));
    if (clip.empty()) {
        state.SkipWithError("make-sample failed");
        return;
    }
    state.SetLabel(h264 ? "H.264" : "MPEG-4");
    playAndCount(state, clip, static_cast<int>(state.range(1)), 32 * 30);
}
BENCHMARK(BM_Window32D1)
    ->Args({0, 8})
    ->Args({1, 8})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The cores this process may run on (taskset), named in the label so that report.sh tells the runs apart.
std::string coresLabel() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    return " on " + std::to_string(cores) + " cores";
}

// Cameras of D1 at 704 x 576 H.264, 30 pictures a second each, played paced or unpaced.
void playD1At576(benchmark::State& state, int cameras, bool unpaced = false) {
    const std::string clip = sampleClip("d1-576-h264-30-" + std::to_string(cameras) + ".zvd",
                                        "--cameras " + std::to_string(cameras) +
                                            " --seconds 12 --fps 30 --size 704x576 --audio none --no-events"
                                            " --codec h264");
    if (clip.empty()) {
        state.SkipWithError("make-sample failed");
        return;
    }
    state.SetLabel(std::string("H.264 704x576") + (unpaced ? " unpaced" : "") + coresLabel());
    playAndCount(state, clip, static_cast<int>(state.range(0)), cameras * 30, unpaced);
}

void BM_Window32D1At576(benchmark::State& state) {
    playD1At576(state, 32);
}
BENCHMARK(BM_Window32D1At576)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// bench/report.sh runs it pinned to 2 cores too.
void BM_Window16D1(benchmark::State& state) {
    playD1At576(state, 16);
}
BENCHMARK(BM_Window16D1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_Window32D1Capacity(benchmark::State& state) {
    playD1At576(state, 32, true);
}
BENCHMARK(BM_Window32D1Capacity)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    return benchwindow::runOnXServer(argc, argv);
}
