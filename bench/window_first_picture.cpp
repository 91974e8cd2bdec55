// Window start to first picture: the main window opens the demo clip (build/samples/demo.zvd), lists its
// recorded spans, goes to the first frame and the pipeline shows it. Runs offscreen.
#include "app/MessageSink.h"
#include "app/ReelRunnerDlg.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

using namespace Vorel;

namespace {

// REEL_DEMO_CLIP overrides the default path, which is relative and so needs the program to start
// in the folder that holds build.
std::string demoClip() {
    const char* env = std::getenv("REEL_DEMO_CLIP");
    return env != nullptr ? env : "build/samples/demo.zvd";
}

void BM_WindowStartToFirstPicture(benchmark::State& state) {
    for (auto _ : state) {
        MainWindowOptions options;
        options.clipPath = demoClip();
        options.seriesFolder = "/nonexistent";
        auto window = std::make_unique<CReelRunnerDlg>(options, MainWindowHooks{});
        if (!window->start()) {
            state.SkipWithError("the demo clip does not open");
            return;
        }
        window->show();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            // The window's work on this thread advances only while events are processed, so the
            // loop pumps them for at most about 1 ms between checks.
            QApplication::processEvents(QEventLoop::AllEvents, 1);
            // A channel below 32 in the view's current item is taken as the sign that a picture is
            // there, and it ends the measured wait.
            if (window->view().currentItem().frame.channel < 32)
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                state.SkipWithError("no picture within 10 s");
                return;
            }
        }
        // The window is destroyed while the clock is paused; left to the end of the scope, its
        // teardown would count as start-up time.
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowStartToFirstPicture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    // Both variables must be set before the QApplication is constructed, since Qt picks its
    // platform plugin there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
