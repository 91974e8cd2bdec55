// Shown frames per second in the real window: 16 cameras of CIF at 30 pictures a second (480 a second
// recorded, the four sample codecs over the cameras), played forward in the main window on an X server.
// Run it under Xvfb:
//   xvfb-run -a -s '-screen 0 1280x800x24' build/bench_window_shown_frames
// Counted: the frames the pipeline's video thread drew, over the seconds of play after the first.
#include "app/MessageSink.h"
#include "app/ReelRunnerDlg.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace Vorel;

namespace {

using Clock = std::chrono::steady_clock;

// The main window, counting the frames its pipeline draws (the hook the Frame Info window uses).
class CountingWindow : public CReelRunnerDlg {
public:
    using CReelRunnerDlg::CReelRunnerDlg;
    std::atomic<long> shown{0};

private:
    bool wantsShownFrames() const override { return true; }
    void frameShown(ShownFrameInfo) override { shown.fetch_add(1, std::memory_order_relaxed); }
};

std::string sixteenCameraClip() {
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string clip = (folder / "samples" / "sixteen-cif-30.zvd").string();
    if (!std::filesystem::exists(clip)) {
        std::filesystem::create_directories(folder / "samples");
        const std::string command = (folder / "make-sample").string() + " --out '" + clip +
                                    "' --cameras 16 --seconds 20 --fps 30 --size 352x288 --no-events";
        if (std::system(command.c_str()) != 0)
            return {};
    }
    return clip;
}

void pump(Clock::duration d) {
    const auto end = Clock::now() + d;
    while (Clock::now() < end)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_WindowShownFrames(benchmark::State& state) {
    const std::string clip = sixteenCameraClip();
    if (clip.empty()) {
        state.SkipWithError("make-sample failed");
        return;
    }
    for (auto _ : state) {
        MainWindowOptions options;
        options.clipPath = clip;
        options.seriesFolder = "/nonexistent";
        auto window = std::make_unique<CountingWindow>(options, MainWindowHooks{});
        if (!window->start()) {
            state.SkipWithError("the clip does not open");
            return;
        }
        window->show();
        const auto loadLimit = Clock::now() + std::chrono::seconds(30);
        while (!window->clipLoaded() && Clock::now() < loadLimit)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        window->onCommand(id(Cmd::Play));
        pump(std::chrono::seconds(1)); // the queues fill and pacing settles
        const long before = window->shown.load();
        const auto start = Clock::now();
        pump(std::chrono::seconds(static_cast<int>(state.range(0))));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["shown_per_s"] = double(window->shown.load() - before) / seconds;
        state.counters["recorded_per_s"] = 16 * 30;
        window.reset();
    }
}
BENCHMARK(BM_WindowShownFrames)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "no X display: run under xvfb-run -a -s '-screen 0 1280x800x24'\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
