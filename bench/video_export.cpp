// The video export end to end: a 16-camera D1 H.264 sample (made by make-sample) exported as the dialog
// exports it, by the export's own Player on a Search worker reporting through the pipeline listener with
// the export's sink into SaveVideoMain, which decodes, composes the 4x4 grid and writes a 640x480 MJPEG
// AVI. Reported as recorded seconds exported per wall second (the real-time factor), beside ffmpeg's
// rate in the same round over the same sixteen elementary streams (each camera's pictures as the Player
// delivers them), scaled into 160x120 cells and joined by xstack into 640x480 MJPEG at the same quantiser,
// with one thread for each decoder, the filter graph and the encoder; and the peak resident memory of
// the export (the process's high-water mark reset before each run) and of ffmpeg; the export's CPU time (all
// its threads) shows what a change saves whatever the machine's load.
//
// Environment: REEL_BENCH_SECONDS (default 8) sets the samples' length.

#include "display/PipelineListener.h"
#include "foundation/Search.h"
#include "playback/FrameTracker.h"
#include "playback/Player.h"
#include "storage/reelcast/ClipImage.h"
#include "videoexport/CodecInfoManager.h"
#include "videoexport/ExportPipelineSink.h"
#include "videoexport/SaveVideoMain.h"

#include "bench/support/PeerTiming.h"
#include "testkit/playback/AcceptAllFrames.h"
#include "testkit/playback/ElementaryPicture.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace Vorel;
using namespace Vorel::savevideo;

namespace {

constexpr int kCameras = 16, kWidth = 720, kHeight = 480;
// The MJPEG quantiser that the export's default quality (8000) gives.
constexpr int kQuantiser = 8;

void ensureGuiApp() {
    static int argc = 1;
    static char name[] = "bench_video_export";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance() == nullptr) {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr)
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static QGuiApplication* app = new QGuiApplication(argc, argv);
        (void)app;
    }
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The process's resident high-water mark: reset, then read (kB).
void resetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
long peakRssKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

struct Sample {
    std::string dir, image, error;
    int fps = 0, seconds = 0;
    std::string peerCommand;

    ~Sample() {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
};

// Makes the sample of one frame rate once and writes each camera's elementary stream for ffmpeg.
std::unique_ptr<Sample> makeSample(int fps) {
    auto s = std::make_unique<Sample>();
    const char* env = std::getenv("REEL_BENCH_SECONDS");
    s->fps = fps;
    s->seconds = env ? std::max(2, std::atoi(env)) : 8;
    s->dir = (std::filesystem::temp_directory_path() /
              ("reel_bench_export_" + std::to_string(getpid()) + "_" + std::to_string(fps)))
                 .string();
    std::filesystem::create_directories(s->dir);
    s->image = s->dir + "/s16.zvd";
    const std::string tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "make-sample";
    const std::string made = benchpeer::runCapture(
        "'" + tool + "' --out '" + s->image + "' --cameras " + std::to_string(kCameras) + " --codec h264" +
        " --seconds " + std::to_string(s->seconds) + " --fps " + std::to_string(fps) + " --size " +
        std::to_string(kWidth) + "x" + std::to_string(kHeight) + " --key-interval " + std::to_string(fps) +
        " --audio none --no-events");
    if (!made.empty()) {
        s->error = "make-sample: " + made;
        return s;
    }
    std::map<int, std::vector<std::uint8_t>> streams;
    {
        ClipImage clip;
        if (clip.open(s->image) != ClipOpenResult::ClipOpened) {
            s->error = "the sample did not open: " + clip.reason();
            return s;
        }
        std::vector<std::uint8_t> buffer(0x100000);
        FrameTracker tracker;
        tracker.attach(&clip.group(), true);
        tracker.setBuffer(buffer.data(), std::uint32_t(buffer.size()));
        {
            testkit::AcceptAllFrames all(tracker);
            for (const Frame* f = tracker.open(true); f; f = tracker.next()) {
                if (!tracker.dataLoaded())
                    continue;
                const testkit::ElementaryPicture picture = testkit::elementaryPicture(*f);
                if (!picture)
                    continue;
                auto& bytes = streams[f->channel];
                bytes.insert(bytes.end(), picture.data, picture.data + picture.size);
            }
        }
        tracker.detach();
    }
    if (int(streams.size()) != kCameras) {
        s->error = "the sample has " + std::to_string(streams.size()) + " camera streams";
        return s;
    }
    std::string inputs, scales, stack;
    int n = 0;
    for (const auto& [camera, bytes] : streams) {
        const std::string file = s->dir + "/cam" + std::to_string(camera) + ".h264";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        inputs += " -threads 1 -f h264 -framerate " + std::to_string(fps) + " -i '" + file + "'";
        scales += "[" + std::to_string(n) + ":v]scale=160:120[c" + std::to_string(n) + "];";
        stack += "[c" + std::to_string(n) + "]";
        ++n;
    }
    std::string layout;
    for (int i = 0; i < kCameras; ++i)
        layout += (i ? "|" : "") + std::to_string(i % 4 * 160) + "_" + std::to_string(i / 4 * 120);
    s->peerCommand = "ffmpeg -nostdin -hide_banner -y -benchmark" + inputs +
                     " -filter_complex_threads 1 -filter_complex '" + scales + stack +
                     "xstack=inputs=16:layout=" + layout +
                     "[grid]' -map '[grid]' -c:v mjpeg -threads 1 -pix_fmt yuvj420p -q:v " +
                     std::to_string(kQuantiser) + " -f avi '" + s->dir + "/peer.avi'";
    return s;
}

const Sample& sample(int fps) {
    static std::map<int, std::unique_ptr<Sample>> made;
    auto& s = made[fps];
    if (!s)
        s = makeSample(fps);
    return *s;
}

struct Ends : SaveVideoListener {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> finishes, errors;
    void progress(std::uint8_t) override {}
    void written(std::uint32_t, std::uint32_t) override {}
    void error(const ArkSaverException& e) override {
        std::lock_guard hold(lock);
        errors.push_back(e.code);
        changed.notify_all();
    }
    void finished(int code) override {
        std::lock_guard hold(lock);
        finishes.push_back(code);
        changed.notify_all();
    }
};

struct Owner : ExportListenerOwner {
    std::atomic<bool> nothing{false};
    void nothingToPlay() override { nothing = true; }
};

struct ExportRun {
    double seconds = 0; // wall time from the start to the engine's end
    double cpu = 0;     // CPU time of all the export's threads meanwhile
    long peakKb = 0;
    std::string error;
};

// One export of the whole sample, as the dialog runs one; the clip is open before the clock starts.
ExportRun exportOnce(const Sample& s) {
    ExportRun run;
    ensureGuiApp();
    ClipImage clip;
    if (clip.open(s.image) != ClipOpenResult::ClipOpened) {
        run.error = "the sample did not open";
        return run;
    }
    const std::string target = s.dir + "/ours.avi";
    std::filesystem::remove(target);
    resetPeakRss();
    const double begin = wallSeconds(), cpuBegin = cpuSeconds();
    {
        Search search;
        search.startOn(&clip.group());
        std::vector<std::uint8_t> buffer(0x80000);
        Player player;
        SaveVideoMain engine;
        Owner owner;
        ExportPipelineSink sink(engine, owner);
        PipelineListener listener(sink);
        Ends ends;
        sink.setPlayer(&player);
        listener.setPlayer(&player);
        player.setListener(&listener);
        if (!player.init(&search, buffer.data(), std::uint32_t(buffer.size()), true)) {
            run.error = "the Player did not start";
            return run;
        }
        player.setChannels(0xFFFFFFFFu, -1);
        CodecInfoManager codecs;
        codecs.enumerate();
        int cursor = 1;
        while (const _codec_Info* e = codecs.next(cursor))
            if (e->info.kind == codec::AviCompressor::Mjpeg)
                codecs.select(e->index);
        SaveVideoConfig c;
        c.cameraMask = 0xFFFFu;
        c.width = 640;
        c.height = 480;
        c.codecs = &codecs;
        engine.setListener(&ends);
        engine.setStopCheck([&] { return player.isStopRequested(); });
        if (!engine.start(target, c)) {
            run.error = "the engine did not start";
            player.cleanup();
            return run;
        }
        engine.setTimeRange(clip.group().frameRange());
        engine.setSmoothScaling(true);
        player.goFirst();
        {
            std::unique_lock hold(ends.lock);
            if (!ends.changed.wait_for(hold, std::chrono::seconds(600), [&] {
                    return !ends.finishes.empty() || !ends.errors.empty() || owner.nothing;
                }))
                run.error = "the export did not end";
            else if (ends.finishes != std::vector<int>{0})
                run.error = "the export did not finish with 0";
        }
        run.seconds = wallSeconds() - begin;
        run.cpu = cpuSeconds() - cpuBegin;
        if (isPlayCommand(player.currentCommand()))
            player.pause(false);
        engine.stop();
        player.cleanup();
        search.shutdown();
    }
    run.peakKb = peakRssKb();
    return run;
}

struct PeerRun {
    double seconds = 0;
    long peakKb = 0;
    std::string error;
};

PeerRun peerOnce(const Sample& s) {
    PeerRun run;
    const double begin = wallSeconds();
    const std::string out = benchpeer::runCapture(s.peerCommand);
    run.seconds = wallSeconds() - begin;
    const std::size_t at = out.find("bench: maxrss=");
    if (at == std::string::npos || std::sscanf(out.c_str() + at, "bench: maxrss=%ldkB", &run.peakKb) != 1)
        run.error = "no ffmpeg figures from: " + s.peerCommand + "\n" + out.substr(0, 2000);
    return run;
}

// One round: our export, then ffmpeg's over the same streams.
void BM_SideBySide_VideoExport16D1H264(benchmark::State& state) {
    const Sample& s = sample(int(state.range(0)));
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    ExportRun ours;
    PeerRun peer;
    for (auto _ : state) {
        ours = exportOnce(s);
        if (!ours.error.empty()) {
            state.SkipWithError(ours.error.c_str());
            return;
        }
        peer = peerOnce(s);
        if (!peer.error.empty()) {
            state.SkipWithError(peer.error.c_str());
            return;
        }
    }
    benchpeer::PeerTime t;
    t.median = t.least = peer.seconds;
    benchpeer::reportSideBySide(state, double(s.seconds), ours.seconds, t,
                                "rec s/s " + std::to_string(s.fps) + "fps",
                                "ffmpeg -threads 1 -f h264 -i <camera> x16, scale=160:120 per camera, "
                                "xstack=inputs=16, -c:v mjpeg -q:v 8 -threads 1, -filter_complex_threads 1");
    state.counters["peak_rss_mb"] = double(ours.peakKb) / 1024.0;
    state.counters["peer_peak_rss_mb"] = double(peer.peakKb) / 1024.0;
    state.counters["export_s"] = ours.seconds;
    state.counters["export_cpu_s"] = ours.cpu;
    state.counters["peer_s"] = peer.seconds;
}
// 8 fps stands in for the recorders' 7.5 (the sample tool takes whole rates): slightly more to decode.
BENCHMARK(BM_SideBySide_VideoExport16D1H264)
    ->Arg(8)
    ->Arg(30)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
