#pragma once

// What the benchmarks of the real main window share: the window that counts the frames its pipeline
// draws, and the sample clips they play, written once into the build folder's samples/.

#include "app/ReelRunnerDlg.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace benchwindow {

// The main window, counting the frames its pipeline draws (the hook the Frame Info window uses).
class CountingWindow : public Vorel::CReelRunnerDlg {
public:
    using Vorel::CReelRunnerDlg::CReelRunnerDlg;
    std::atomic<long> shown{0};

private:
    bool wantsShownFrames() const override { return true; }
    void frameShown(Vorel::ShownFrameInfo) override { shown.fetch_add(1, std::memory_order_relaxed); }
};

// The main window on clip, started and shown (no sibling series); null when the clip does not open.
inline std::unique_ptr<CountingWindow> openCountingWindow(const std::string& clip) {
    Vorel::MainWindowOptions options;
    options.clipPath = clip;
    options.seriesFolder = "/nonexistent";
    auto window = std::make_unique<CountingWindow>(options, Vorel::MainWindowHooks{});
    if (!window->start())
        return nullptr;
    window->show();
    return window;
}

// The sample in the build folder's samples/, written once by make-sample with these options.
inline std::string sampleClip(const std::string& name, const std::string& options) {
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string clip = (folder / "samples" / name).string();
    if (!std::filesystem::exists(clip)) {
        std::filesystem::create_directories(folder / "samples");
        const std::string partial = clip + ".partial";
        const std::string command =
            (folder / "make-sample").string() + " --out '" + partial + "' " + options + " >/dev/null";
        if (std::system(command.c_str()) != 0)
            return {};
        std::filesystem::rename(partial, clip);
        std::error_code ignored;
        std::filesystem::rename(partial + ".frames.json", clip + ".frames.json", ignored);
    }
    return clip;
}

// The benchmarks' main(): the real window on the X server named by DISPLAY (2 without one), no sound device.
inline int runOnXServer(int argc, char** argv) {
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

} // namespace benchwindow
