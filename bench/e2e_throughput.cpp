// Headless end-to-end throughput on one core: a 16-camera CIF sample at 30 fps (made by make-sample, four
// cameras of each codec) opened as the player opens a clip, every frame walked forward by the frame tracker
// with its data read and its fingerprint checked, and every video frame decoded by its adapter. Reported as
// decoded video frames per second of process CPU time, beside ffmpeg's rate over the same elementary
// streams (one file per camera; each timed warm five times with -threads 1 -benchmark after ours in the
// same round, user + system time, the medians summed over the cameras) and the ratio of the two. The
// whole path runs once over the frame tracker and once through the Player (forward play, every frame);
// the walk alone, each codec's decoding alone and all codecs' decoding in the walk's order are measured
// too, so the engine's share and the interleaving's show.
//
// Environment: REEL_BENCH_SECONDS (default 10) sets the sample's length.

#include "foundation/Exception.h"
#include "foundation/InlineRunner.h"
#include "media/codecs/DrVideoDecoderH264.h"
#include "media/codecs/DrVideoDecoderJPEG.h"
#include "media/codecs/DrVideoDecoderMLJPEG.h"
#include "media/codecs/DrVideoDecoderMPEG4.h"
#include "media/frame/RecorderFrameHeader.h"
#include "playback/FrameTracker.h"
#include "playback/NullPlayerListener.h"
#include "playback/Player.h"
#include "storage/host/PFilePool.h"
#include "storage/image/ZavroDisk.h"
#include "storage/model/BankPool.h"
#include "storage/model/StorageGroup.h"
#include "storage/records/IFingerPrint.h"
#include "storage/reelcast/BankInfoScanner.h"
#include "storage/reelcast/ReelcastStorage.h"

#include "bench/support/OpenClip.h"
#include "bench/support/PeerTiming.h"
#include "testkit/playback/AcceptAllFrames.h"
#include "testkit/playback/ElementaryPicture.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vorel;
using namespace Vorel::codec;

namespace {

constexpr int kCameras = 16, kFps = 30, kWidth = 352, kHeight = 288;

using benchpeer::runCapture;

// Keeps this process, and the ffmpeg runs, on the core it started on.
int pinToOneCore() {
    const int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
    return cpu;
}

// The image opened read-only as the player opens it (the scan, then 1 MiB sections).
using benchpeer::OpenClip;

using AcceptAll = Vorel::testkit::AcceptAllFrames;

enum Codec { Mpeg4, H264, Jpeg, MlJpeg, None };

Codec codecOf(const RecorderFrameHeader& h) {
    if (h.hasTag("MPG4"))
        return Mpeg4;
    if (h.hasTag("H264"))
        return H264;
    if (h.hasTag("MJPG"))
        return Jpeg;
    if (h.hasTag("UVOM"))
        return MlJpeg;
    return None;
}

struct Packet {
    int channel;
    int type;
    std::vector<uint8_t> bytes; // behind the recorder header: what the adapter decodes
};

struct Sample {
    std::string dir;
    std::string image;
    int videoFrames = 0;
    int framesOf[4] = {};
    std::vector<std::pair<Codec, std::string>> peerCommands; // ffmpeg over each camera's stream
    std::vector<Packet> packetsOf[4];
    std::vector<std::pair<Codec, size_t>> walkOrder; // every video packet as the walk met it
    std::string error;

    ~Sample() {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
};

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Makes the sample once, writes each camera's elementary stream and times ffmpeg over them.
const Sample& sample() {
    static const Sample s = [] {
        Sample s;
        const char* env = std::getenv("REEL_BENCH_SECONDS");
        const int seconds = env ? std::max(1, std::atoi(env)) : 10;
        const int cpu = pinToOneCore();
        s.dir = (std::filesystem::temp_directory_path() / ("reel_bench_e2e_" + std::to_string(getpid())))
                    .string();
        std::filesystem::create_directories(s.dir);
        s.image = s.dir + "/s16.zvd";
        const std::string tool =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "make-sample";
        const std::string made = runCapture(
            "'" + tool + "' --out '" + s.image + "' --cameras " + std::to_string(kCameras) + " --seconds " +
            std::to_string(seconds) + " --fps " + std::to_string(kFps) + " --size " + std::to_string(kWidth) +
            "x" + std::to_string(kHeight) + " --key-interval 30 --audio none");
        if (!made.empty()) {
            s.error = "make-sample: " + made;
            return s;
        }
        // The elementary streams: each picture behind its recorder header (the H.263 picture taken out of
        // its ML-JPEG container).
        std::map<int, std::pair<Codec, std::vector<uint8_t>>> streams;
        {
            OpenClip clip(s.image);
            std::vector<uint8_t> buffer(0x80000);
            FrameTracker tracker;
            tracker.attach(&clip.group, true);
            tracker.setBuffer(buffer.data(), uint32_t(buffer.size()));
            {
                AcceptAll all(tracker);
                for (const Frame* f = tracker.open(true); f; f = tracker.next()) {
                    RecorderFrameHeader h;
                    if (f->isAudio() || !tracker.dataLoaded() ||
                        h.read(f->data, f->size) != RecorderFrameHeader::Result::Valid)
                        continue;
                    const Codec c = codecOf(h);
                    if (c == None)
                        continue;
                    s.walkOrder.emplace_back(c, s.packetsOf[c].size());
                    s.packetsOf[c].push_back(
                        {f->channel, f->type,
                         std::vector<uint8_t>(f->data + h.headerLength, f->data + f->size)});
                    const testkit::ElementaryPicture picture = testkit::elementaryPicture(*f);
                    auto& st = streams[f->channel];
                    st.first = c;
                    st.second.insert(st.second.end(), picture.data, picture.data + picture.size);
                    ++s.framesOf[c];
                    ++s.videoFrames;
                }
            }
            tracker.detach();
        }
        static const char* const formats[] = {"m4v", "h264", "mjpeg", "h263"};
        for (const auto& [camera, st] : streams) {
            const std::string file = s.dir + "/cam" + std::to_string(camera);
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(st.second.data()), std::streamsize(st.second.size()));
            s.peerCommands.emplace_back(st.first,
                                        "taskset -c " + std::to_string(cpu) +
                                            " ffmpeg -nostdin -hide_banner -threads 1 -benchmark -f " +
                                            formats[st.first] + " -i '" + file + "' -f null -");
        }
        return s;
    }();
    return s;
}

// Fresh adapters, one channel per camera, one decoding thread each.
struct Decoders {
    DrVideoDecoderMPEG4 mpeg4{kCameras};
    DrVideoDecoderH264 h264{kCameras};
    DrVideoDecoderJPEG jpeg{kCameras};
    DrVideoDecoderMLJPEG mljpeg{kCameras};
    DrVideoDecoder* of[4] = {&mpeg4, &h264, &jpeg, &mljpeg};
    std::vector<uint8_t> picture = std::vector<uint8_t>(size_t(kWidth) * kHeight * 2);

    Decoders() { h264.setSingleThread(-1, 1, true); }

    bool decode(Codec c, int channel, int type, const uint8_t* data, size_t size) {
        of[c]->setFrameType(channel, uint8_t(type));
        DecodeRequest r;
        r.data = data;
        r.length = int32_t(size);
        r.channel = uint16_t(channel);
        r.output = picture.data();
        r.outputCapacity = picture.size();
        r.progressive = 1;
        r.sizeCode = 14;
        if (c != MlJpeg) {
            r.width = kWidth;
            r.height = kHeight;
        }
        const bool ok = of[c]->decode(r);
        benchmark::DoNotOptimize(picture.data());
        return ok;
    }
};

// ffmpeg over the cameras of one codec (None: every camera), warm, five runs each: the sums of the
// cameras' medians and of their best runs.
benchpeer::PeerTime peerTime(const Sample& s, Codec only) {
    benchpeer::PeerTime total;
    for (const auto& [codec, cmd] : s.peerCommands) {
        if (only != None && codec != only)
            continue;
        const benchpeer::PeerTime t = benchpeer::timeFfmpeg(cmd);
        if (!t.error.empty())
            return t;
        total.median += t.median;
        total.least += t.least;
    }
    return total;
}

void report(benchmark::State& state, const Sample& s, int frames, double cpu, bool withPeer, Codec only,
            const std::string& unit = "frames/s") {
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
    state.counters["frames"] = frames;
    benchpeer::PeerTime t;
    if (withPeer) {
        t = peerTime(s, only);
        if (!t.error.empty())
            state.SkipWithError(t.error.c_str());
    }
    static const char* const formats[] = {"m4v", "h264", "mjpeg", "h263"};
    const std::string cmd = std::string("ffmpeg -nostdin -hide_banner -threads 1 -benchmark -f ") +
                            (only == None ? "<m4v|h264|mjpeg|h263>" : formats[only]) +
                            " -i <camera stream> -f null - (each camera, medians summed)";
    // Both sides over one pass of the sample.
    const double perPass = state.iterations() > 0 ? cpu / double(state.iterations()) : 0;
    benchpeer::reportSideBySide(state, double(frames), perPass, t, unit, withPeer ? cmd : "none");
}

// The whole headless path: walk, read, fingerprint, decode.
void BM_SideBySide_ForwardPlayAndDecode16Cif(benchmark::State& state) {
    const Sample& s = sample();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    OpenClip clip(s.image);
    std::vector<uint8_t> buffer(0x80000);
    IFingerPrint fingerprint;
    int bad = 0, failed = 0;
    const double begin = cpuSeconds();
    for (auto _ : state) {
        Decoders decoders;
        FrameTracker tracker;
        tracker.attach(&clip.group, true);
        tracker.setBuffer(buffer.data(), uint32_t(buffer.size()));
        {
            AcceptAll all(tracker);
            for (const Frame* f = tracker.open(true); f; f = tracker.next()) {
                if (!tracker.dataLoaded() || f->indexBad || f->dataBad ||
                    fingerprint.check(*f) != IFingerPrint::GOOD) {
                    ++bad;
                    continue;
                }
                RecorderFrameHeader h;
                if (f->isAudio() || h.read(f->data, f->size) != RecorderFrameHeader::Result::Valid)
                    continue;
                const Codec c = codecOf(h);
                if (c != None && !decoders.decode(c, f->channel, f->type, f->data + h.headerLength,
                                                  f->size - h.headerLength))
                    ++failed;
            }
        }
        tracker.detach();
    }
    const double cpu = cpuSeconds() - begin;
    if (bad || failed)
        state.SkipWithError(
            ("damaged frames " + std::to_string(bad) + ", failed decodes " + std::to_string(failed)).c_str());
    report(state, s, s.videoFrames, cpu, true, None);
}
BENCHMARK(BM_SideBySide_ForwardPlayAndDecode16Cif)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Delivers every frame the Player gives to the decoders, as the pipeline would: targets and the frames
// that only rebuild one.
class DecodingListener : public NullPlayerListener {
public:
    DecodingListener(Player& player, Decoders& decoders) : player_(player), decoders_(decoders) {}
    bool frame(const Frame& f, bool isTarget, int verdict) override {
        if (verdict != IFingerPrint::GOOD)
            ++bad;
        RecorderFrameHeader h;
        if (f.isAudio() || h.read(f.data, f.size) != RecorderFrameHeader::Result::Valid)
            return true;
        const Codec c = codecOf(h);
        if (c != None &&
            !decoders_.decode(c, f.channel, f.type, f.data + h.headerLength, f.size - h.headerLength))
            ++failed;
        targets += isTarget;
        return true;
    }
    void outOfScope(int type) override {
        if (type == END_PLAYED)
            player_.notifyEndOfPlay();
    }
    void error(const Exception&) override { ++failed; }

    int bad = 0, failed = 0, targets = 0;

private:
    Player& player_;
    Decoders& decoders_;
};

// The same through the Player: first frame, then forward play with sound over all cameras; the Player
// reads, checks and delivers, the listener decodes. The Player's commands run on this thread.
void BM_PlayerForwardAndDecode16Cif(benchmark::State& state) {
    const Sample& s = sample();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    OpenClip clip(s.image);
    std::vector<uint8_t> buffer(0x80000);
    int bad = 0, failed = 0, targets = 0;
    const double begin = cpuSeconds();
    for (auto _ : state) {
        Decoders decoders;
        InlineRunner runner(&clip.group);
        Player player;
        DecodingListener listener(player, decoders);
        player.setListener(&listener);
        if (!player.init(&runner, buffer.data(), uint32_t(buffer.size()), true)) {
            state.SkipWithError("the Player found no frame");
            return;
        }
        player.setAudioMode(1);
        player.goFirst();
        runner.runAll();
        player.play(PlayCommand::playWithSound);
        runner.runAll();
        player.cleanup();
        player.setListener(nullptr);
        bad += listener.bad;
        failed += listener.failed;
        targets += listener.targets;
    }
    const double cpu = cpuSeconds() - begin;
    if (bad || failed || targets != int(state.iterations()) * s.videoFrames)
        state.SkipWithError(("damaged frames " + std::to_string(bad) + ", failed decodes " +
                             std::to_string(failed) + ", shown " + std::to_string(targets))
                                .c_str());
    report(state, s, s.videoFrames, cpu, false, None);
}
BENCHMARK(BM_PlayerForwardAndDecode16Cif)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The engine's share: the walk with every frame's data read and its fingerprint checked, no decoding.
void BM_WalkReadAndCheck16Cif(benchmark::State& state) {
    const Sample& s = sample();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    OpenClip clip(s.image);
    std::vector<uint8_t> buffer(0x80000);
    IFingerPrint fingerprint;
    int good = 0;
    const double begin = cpuSeconds();
    for (auto _ : state) {
        FrameTracker tracker;
        tracker.attach(&clip.group, true);
        tracker.setBuffer(buffer.data(), uint32_t(buffer.size()));
        {
            AcceptAll all(tracker);
            for (const Frame* f = tracker.open(true); f; f = tracker.next())
                good += tracker.dataLoaded() && fingerprint.check(*f) == IFingerPrint::GOOD;
        }
        tracker.detach();
    }
    const double cpu = cpuSeconds() - begin;
    if (good != int(state.iterations()) * s.videoFrames)
        state.SkipWithError("frames missing or damaged");
    report(state, s, s.videoFrames, cpu, false, None);
}
BENCHMARK(BM_WalkReadAndCheck16Cif)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One codec's cameras decoded from packets in memory, against ffmpeg over the same cameras' streams.
void BM_SideBySide_DecodeOnly(benchmark::State& state) {
    const Sample& s = sample();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const Codec c = Codec(state.range(0));
    static const char* const names[] = {"mpeg4", "h264", "jpeg", "mljpeg"};
    int failed = 0;
    const double begin = cpuSeconds();
    for (auto _ : state) {
        Decoders decoders;
        for (const Packet& p : s.packetsOf[c])
            failed += !decoders.decode(c, p.channel, p.type, p.bytes.data(), p.bytes.size());
    }
    const double cpu = cpuSeconds() - begin;
    if (failed)
        state.SkipWithError("failed decodes");
    report(state, s, s.framesOf[c], cpu, true, c, std::string("frames/s ") + names[c]);
}
BENCHMARK(BM_SideBySide_DecodeOnly)
    ->DenseRange(0, 3)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Every codec's packets from memory in the walk's order: the decoding of the whole path without the
// walk, so that what the sixteen interleaved cameras cost beside one codec's cameras alone shows.
void BM_DecodeInterleaved16Cif(benchmark::State& state) {
    const Sample& s = sample();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    int failed = 0;
    const double begin = cpuSeconds();
    for (auto _ : state) {
        Decoders decoders;
        for (const auto& [c, at] : s.walkOrder) {
            const Packet& p = s.packetsOf[c][at];
            failed += !decoders.decode(c, p.channel, p.type, p.bytes.data(), p.bytes.size());
        }
    }
    const double cpu = cpuSeconds() - begin;
    if (failed)
        state.SkipWithError("failed decodes");
    report(state, s, s.videoFrames, cpu, false, None);
}
BENCHMARK(BM_DecodeInterleaved16Cif)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
