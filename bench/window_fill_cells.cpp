// How long after a jump while not playing every cell shows its camera at the shown time, in the real
// window on an X server: End and Home alternately, each timed from the command until the jump's own
// picture and every other cell's fill are drawn.
// - BM_FillCells/4: 4 cameras of CIF (the four sample codecs), target 0.3 s;
// - BM_FillCells/32: 32 cameras of D1 (704 x 480) in H.264, target 1.5 s.
// Run it under Xvfb:
//   xvfb-run -a -s '-screen 0 1280x800x24' build/bench_window_fill_cells
// Reported: the time per jump (mean over the iterations) and, as counters, the slowest jump and the machine's
// one-minute load average at the start.
#include "app/MessageSink.h"
#include "app/ReelRunnerDlg.h"
#include "bench/support/WindowBench.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace Vorel;

namespace {

using Clock = std::chrono::steady_clock;

using benchwindow::openCountingWindow;
using benchwindow::sampleClip;

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

// Runs the UI thread's loop until done() or the limit; false on the limit.
template <class Done>
bool pumpUntil(Done done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void BM_FillCells(benchmark::State& state) {
    const int cameras = static_cast<int>(state.range(0));
    const std::string clip =
        cameras == 4
            ? sampleClip("four-cif-fill.zvd", "--cameras 4 --seconds 20 --fps 30 --size 352x288 "
                                              "--codec mpeg4,h264,jpeg,mljpeg --no-events")
            : sampleClip("thirty-two-d1-h264-30.zvd",
                         "--cameras 32 --seconds 12 --fps 30 --size 704x480 --audio none --no-events "
                         "--codec h264");
    if (clip.empty()) {
        state.SkipWithError("make-sample failed");
        return;
    }
    auto window = openCountingWindow(clip);
    if (!window) {
        state.SkipWithError("the clip does not open");
        return;
    }
    CScreenView& view = window->view();
    // The opening fill: every other cell drawn once.
    if (!pumpUntil([&] { return window->clipLoaded() && view.cellsFilled() >= cameras - 1; },
                   std::chrono::seconds(60))) {
        state.SkipWithError("the opening did not fill the cells within 60 s");
        return;
    }
    state.counters["load_avg_1min"] = loadAverage();
    double slowest = 0;
    bool toEnd = true;
    for (auto _ : state) {
        const long shownBefore = window->shown.load();
        const long filledBefore = view.cellsFilled();
        const auto start = Clock::now();
        window->onCommand(id(toEnd ? Cmd::GotoLast : Cmd::GotoFirst));
        toEnd = !toEnd;
        if (!pumpUntil(
                [&] {
                    return window->shown.load() > shownBefore &&
                           view.cellsFilled() >= filledBefore + cameras - 1;
                },
                std::chrono::seconds(20))) {
            state.SkipWithError("the cells did not fill within 20 s");
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        slowest = std::max(slowest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["slowest_s"] = slowest;
    window.reset();
}
BENCHMARK(BM_FillCells)->Arg(4)->Arg(32)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchwindow::runOnXServer(argc, argv);
}
