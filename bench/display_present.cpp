// The display path's costs: one picture drawn into a cell and presented (CIF and D1 into a 4x4 cell, 1080p
// into a full-screen cell) in the default fast YUV mode and in RGB32, the bytes a shown frame copies, and a
// 16-camera CIF sample through the whole pipeline (decode, fit, convert, OSD, compose) unpaced into a 4x4
// layout beside ffmpeg -threads 1 decoding the same streams.
#include "bench/support/PeerTiming.h"
#include "display/CPlayClip.h"
#include "display/CScreenView.h"
#include "display/IDDraw.h"
#include "display/NullPlaybackOwner.h"
#include "display/PictureArea.h"
#include "display/ViewState.h"
#include "media/frame/FrameInfoBase.h"
#include "media/frame/RecorderFrameHeader.h"
#include "media/model/SetupManager.h"
#include "media/picture/YuvPicture.h"
#include "platform/Yv12Layout.h"
#include "playback/FrameTracker.h"
#include "storage/reelcast/ClipImage.h"
#include "testkit/playback/AcceptAllFrames.h"
#include "testkit/playback/ElementaryPicture.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace Vorel;

namespace {

void guiApp() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static QGuiApplication* app = std::make_unique<QGuiApplication>(argc, argv).release();
        (void)app;
    }
}

std::vector<std::uint8_t> ramp(int w, int h) {
    std::vector<std::uint8_t> p(yv12Size(w, h), 128);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[std::size_t(y) * w + x] = std::uint8_t((x + y) & 0xFF);
    return p;
}

// Sums what present() hands to the screen.
struct CountingTarget : PresentTarget {
    double pixels = 0;
    void updateRect(const QRect& r) override { pixels += double(r.width()) * r.height(); }
};

void drawIntoCell(benchmark::State& state, int mode, int w, int h, Rect area, Rect cell) {
    pictureArea().fullScreenWidth = area.width();
    pictureArea().fullScreenHeight = area.height();
    FixedDisplayInfo display(4);
    IDDraw renderer(display);
    CountingTarget target;
    renderer.setPresentTarget(&target);
    renderer.setInterpolation(state.range(1) != 0);
    renderer.init(nullptr);
    if (!renderer.createSurfaces(mode, false, area)) {
        state.SkipWithError("no surfaces");
        return;
    }
    const auto picture = ramp(w, h);
    for (auto _ : state) {
        renderer.drawPicture(picture.data(), w, h, cell, Rect{0, 0, w, h});
        renderer.present(cell);
        benchmark::ClobberMemory();
    }
    // What a shown frame copies: the picture into its cell of the picture surface (4:2:0 or 32-bit) and
    // the presented rectangle into the compose surface.
    const double yuv = double(yv12Size(cell.width(), cell.height()));
    const double pictureBytes = mode == 0x40 ? double(cell.width()) * cell.height() * 4 : yuv;
    const double frames = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["bytes_per_frame"] = pictureBytes + 4 * target.pixels / frames;
}

void BM_CifInto4x4Cell(benchmark::State& state) {
    drawIntoCell(state, int(state.range(0)), 352, 288, Rect{0, 0, 720, 540}, Rect{180, 135, 360, 270});
}
void BM_D1Into4x4Cell(benchmark::State& state) {
    drawIntoCell(state, int(state.range(0)), 704, 576, Rect{0, 0, 720, 540}, Rect{180, 135, 360, 270});
}
void BM_1080pFullScreen(benchmark::State& state) {
    drawIntoCell(state, int(state.range(0)), 1920, 1080, Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1080});
}
// Arguments: the draw mode (1 fast YUV, 0x40 RGB32) and the interpolation (0 nearest, 1 linear).
#define REEL_DRAW_ARGS ArgsProduct({{1, 0x40}, {0, 1}})
BENCHMARK(BM_CifInto4x4Cell)->REEL_DRAW_ARGS->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_D1Into4x4Cell)->REEL_DRAW_ARGS->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_1080pFullScreen)->REEL_DRAW_ARGS->Unit(benchmark::kMillisecond);

// One played frame through the view as the video thread hands it over: the decoder's write of the picture
// (a fill, standing for the decode), the picture swapped in, drawn into its cell of the 32x1 layout in a
// 720 x 540 picture area with the OSD, the state icon asked for, and the picture kept for its cell. 32
// cameras of D1 (704 x 480) in turn, titles set, the time a second later every 960 frames: what the
// 32-camera window does per frame apart from decoding. Default setup (fast YUV mode, linear scaling).
void BM_ViewFrame32D1(benchmark::State& state) {
    guiApp();
    pictureArea().fullScreenWidth = 800;
    pictureArea().fullScreenHeight = 600;
    SetupManager setup;
    setup.setIniPath("");
    setup.load();
    FixedDisplayInfo display(4);
    NullPlaybackOwner owner;
    CScreenView view(display, setup);
    if (!view.create(Rect{0, 0, 720, 540}, &owner)) {
        state.SkipWithError("no view");
        return;
    }
    view.screen().assignCameras(0xFFFFFFFFu);
    view.screen().selectFormat(kFormat32x1, 0);
    view.redrawLayout();
    CountingTarget target;
    view.renderer().setPresentTarget(&target);
    const int w = 704, h = 480;
    const std::size_t luma = std::size_t(w) * h, bytes = yv12Size(w, h);
    const std::int64_t start = PackedTime(2026, 3, 14, 9, 0, 0).toUtcSeconds();
    PictureBytes decoding;
    long n = 0;
    for (auto _ : state) {
        const int camera = int(n % 32);
        if (decoding.size() < std::size_t(w) * h * 2)
            decoding.resize(std::size_t(w) * h * 2);
        std::memset(decoding.data(), 40 + camera * 5, luma);
        std::memset(decoding.data() + luma, 128, bytes - luma);
        common::PlayFrameItem item;
        item.frame.type = 1;
        item.frame.channel = std::uint8_t(camera);
        item.frame.time = Spot(1, PackedTime::fromUtcSeconds(start + n / 960), std::uint32_t(n / 16));
        item.frame.extWord1 = std::uint16_t(w);
        item.frame.extWord2 = std::uint16_t(h);
        item.frame.setExtText("Camera");
        view.setCurrent(&decoding, item);
        view.drawCurrent(true);
        view.setStateIcon(0);
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ViewFrame32D1)->Unit(benchmark::kMicrosecond);

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Owner : NullPlaybackOwner {
    std::mutex m;
    std::condition_variable cv;
    int ends = 0;
    void endOfClip(int) override {
        std::lock_guard lock(m);
        ++ends;
        cv.notify_all();
    }
};

using AcceptAll = Vorel::testkit::AcceptAllFrames;

struct Queued {
    Frame frame;
    std::vector<std::uint8_t> data;
};

// The sample's video frames in memory and each camera's elementary stream for ffmpeg.
struct Sample {
    std::string dir;
    std::vector<Queued> frames;
    std::vector<std::string> peerCommands; // ffmpeg over each camera's elementary stream
    std::string error;
    ~Sample() {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
};

const Sample& sample() {
    static const Sample s = [] {
        Sample s;
        s.dir = (std::filesystem::temp_directory_path() / ("reel_bench_display_" + std::to_string(getpid())))
                    .string();
        std::filesystem::create_directories(s.dir);
        const std::string image = s.dir + "/s.zvd";
        const std::string tool =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "make-sample";
        const std::string made = benchpeer::runCapture(
            "'" + tool + "' --out '" + image +
            "' --cameras 16 --seconds 4 --fps 30 --size 352x288 --key-interval 30 --audio none");
        if (!made.empty()) {
            s.error = made;
            return s;
        }
        std::map<int, std::pair<std::string, std::vector<std::uint8_t>>> streams;
        ClipImage clip;
        if (clip.open(image) != ClipOpened) {
            s.error = "cannot open the sample";
            return s;
        }
        std::vector<std::uint8_t> buffer(0x80000);
        FrameTracker tracker;
        tracker.attach(&clip.group(), true);
        tracker.setBuffer(buffer.data(), std::uint32_t(buffer.size()));
        {
            AcceptAll all(tracker);
            for (const Frame* f = tracker.open(true); f; f = tracker.next()) {
                codec::RecorderFrameHeader h;
                if (f->isAudio() || !tracker.dataLoaded() ||
                    h.read(f->data, f->size) != codec::RecorderFrameHeader::Result::Valid)
                    continue;
                Queued q;
                q.frame.assign(*f);
                q.data.assign(f->data, f->data + f->size);
                s.frames.push_back(std::move(q));
                const testkit::ElementaryPicture picture = testkit::elementaryPicture(*f);
                if (!picture)
                    continue;
                auto& st = streams[f->channel];
                st.first = picture.format;
                st.second.insert(st.second.end(), picture.data, picture.data + picture.size);
            }
        }
        tracker.detach();
        for (const auto& [camera, st] : streams) {
            const std::string file = s.dir + "/cam" + std::to_string(camera);
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(st.second.data()), std::streamsize(st.second.size()));
            s.peerCommands.push_back("ffmpeg -nostdin -hide_banner -threads 1 -benchmark -f " + st.first +
                                     " -i '" + file + "' -f null -");
        }
        return s;
    }();
    return s;
}

// The whole pipeline beside ffmpeg, both timed in each run (the machine's load then weighs on both).
void BM_SideBySide_Pipeline16CifInto4x4(benchmark::State& state) {
    const Sample& s = sample();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    guiApp();
    SetupManager setup;
    setup.setIniPath("");
    setup.load();
    FixedDisplayInfo display(4);
    Owner owner;
    CScreenView view(display, setup);
    view.create(Rect{0, 0, 720, 540}, &owner);
    view.screen().assignCameras(0xFFFF);
    view.screen().selectFormat(kFormat4x4, 0);
    CountingTarget target;
    view.renderer().setPresentTarget(&target);
    viewState().playCommand = 0; // unpaced
    // ffmpeg -threads 1 over each camera's stream, warm, five runs each, summed over the cameras.
    const benchpeer::PeerTime peer = benchpeer::timeFfmpegSum(s.peerCommands);
    if (!peer.error.empty()) {
        state.SkipWithError(peer.error.c_str());
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        CPlayClip clip(setup, [] { return std::unique_ptr<platform::SoundDevice>(); });
        const int before = owner.ends;
        const double start = cpuSeconds();
        clip.start(&owner, &view, 0xFFFF);
        for (const Queued& q : s.frames) {
            Frame f;
            f.assign(q.frame);
            f.data = q.data.data();
            const codec::FrameFacts facts = codec::FrameFacts::ofVideo(f);
            while (clip.pushVideoFrame(f, 1, 1, facts) == common::PlayFrameQueue::kFull)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (clip.pushEndMarker(3) == common::PlayFrameQueue::kFull)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            std::unique_lock lock(owner.m);
            owner.cv.wait(lock, [&] { return owner.ends > before; });
        }
        clip.stop();
        cpu += cpuSeconds() - start;
    }
    view.renderer().setPresentTarget(nullptr);
    const double frames = double(s.frames.size());
    const double perPass = cpu / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    benchpeer::reportSideBySide(
        state, frames, perPass, peer, "frames/s",
        "ffmpeg -nostdin -hide_banner -threads 1 -benchmark -f <m4v|h264|mjpeg|h263> -i "
        "<camera stream> -f null - (each camera, medians summed)");
    // Bytes the compose surface hands to the screen per shown frame (its cell, the time bar when the time
    // changed, the state icon).
    state.counters["presented_bytes_per_frame"] = 4 * target.pixels / (frames * double(state.iterations()));
}
BENCHMARK(BM_SideBySide_Pipeline16CifInto4x4)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
