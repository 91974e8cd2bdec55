// Decoding of many cameras interleaved, on one core, beside a fair peer in the same run. A sample of N
// cameras of one codec (made by make-sample) is walked once by the frame tracker; its video packets are
// kept in memory in the walk's order. Ours: the adapters decode every packet as the playback pipeline
// does (hints read from the recorder header, the buffers grown once, the channel's deinterlacing by its
// rule). The peer: libavcodec alone, one single-threaded context per camera, fed the same packets in the
// same order (send, receive, release; no copy-out), as
//   ffmpeg -threads 1 -i cam1 ... -i camN -f null ... (N null outputs)
// would. The OneAfterAnother figures feed the peer each camera's packets in turn instead, so that what
// interleaving costs libavcodec itself shows. Both sides run in every round; CPU time of this thread.
//
// Environment: REEL_BENCH_SECONDS (default 2) sets the samples' length.

#include "display/DecodeStep.h"
#include "media/codecs/DrVideoDecoderH264.h"
#include "media/codecs/DrVideoDecoderJPEG.h"
#include "media/codecs/DrVideoDecoderMPEG4.h"
#include "media/frame/FrameFacts.h"
#include "playback/FrameTracker.h"
#include "storage/host/PFilePool.h"
#include "storage/image/ZavroDisk.h"
#include "storage/model/BankPool.h"
#include "storage/model/StorageGroup.h"
#include "storage/reelcast/BankInfoScanner.h"
#include "storage/reelcast/ReelcastStorage.h"

#include "bench/support/OpenClip.h"
#include "bench/support/PeerTiming.h"
#include "testkit/playback/AcceptAllFrames.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vorel;
using namespace Vorel::codec;

namespace {

enum Codec { Mpeg4 = 1, Jpeg = 2, H264 = 3 };

struct Config {
    const char* name;
    int cameras, width, height, fps;
};
constexpr Config k16Cif{"16Cif", 16, 352, 288, 25};
constexpr Config k32D1{"32D1", 32, 704, 576, 25};

struct Packet {
    int channel, type, width, height;
    bool progressive, interlaced;
    std::vector<uint8_t> bytes; // the coded payload, behind the recorder header
    AVPacket* av = nullptr;     // the same bytes, padded, for the peer
};

struct Sample {
    std::vector<Packet> packets; // walk order
    std::string error;
    Sample() = default;
    Sample(const Sample&) = delete; // the packets own their peer copies
    Sample& operator=(const Sample&) = delete;
    ~Sample() {
        for (Packet& p : packets)
            av_packet_free(&p.av);
    }
};

using benchpeer::OpenClip;

const char* codecName(Codec c) {
    return c == H264 ? "h264" : c == Mpeg4 ? "mpeg4" : "jpeg";
}

void makeSample(Sample& s, const Config& cfg, Codec codec) {
    const char* env = std::getenv("REEL_BENCH_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 2;
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("reel_bench_interleaved_" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(dir);
    const std::string image = dir + "/" + cfg.name + codecName(codec) + ".zvd";
    const std::string tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "make-sample";
    const std::string made = benchpeer::runCapture(
        "'" + tool + "' --out '" + image + "' --cameras " + std::to_string(cfg.cameras) + " --seconds " +
        std::to_string(seconds) + " --fps " + std::to_string(cfg.fps) + " --size " +
        std::to_string(cfg.width) + "x" + std::to_string(cfg.height) + " --codec " + codecName(codec) +
        " --key-interval " + std::to_string(cfg.fps) + " --audio none");
    if (!made.empty()) {
        s.error = "make-sample: " + made;
        std::filesystem::remove_all(dir);
        return;
    }
    {
        OpenClip clip(image);
        std::vector<uint8_t> buffer(0x100000);
        FrameTracker tracker;
        tracker.attach(&clip.group, true);
        tracker.setBuffer(buffer.data(), uint32_t(buffer.size()));
        {
            testkit::AcceptAllFrames all(tracker);
            for (const Frame* f = tracker.open(true); f; f = tracker.next()) {
                if (f->isAudio() || !tracker.dataLoaded())
                    continue;
                const FrameFacts facts = FrameFacts::ofVideo(*f);
                if (facts.hints.codec != codec || facts.payloadOffset <= 0 ||
                    uint32_t(facts.payloadOffset) >= f->size)
                    continue;
                Packet p;
                p.channel = f->channel;
                p.type = f->type;
                p.width = f->extWord1;
                p.height = f->extWord2;
                p.progressive = facts.hints.progressive != 0;
                p.interlaced = facts.hints.interlaced != 0;
                p.bytes.assign(f->data + facts.payloadOffset, f->data + f->size);
                p.av = av_packet_alloc();
                if (!p.av || av_new_packet(p.av, int(p.bytes.size())) < 0) {
                    s.error = "no memory for the peer's packets";
                    break;
                }
                std::memcpy(p.av->data, p.bytes.data(), p.bytes.size());
                s.packets.push_back(std::move(p));
            }
        }
        tracker.detach();
    }
    std::filesystem::remove_all(dir);
    if (s.error.empty() && s.packets.empty())
        s.error = "the sample holds no video";
}

const Sample& sample(const Config& cfg, Codec codec) {
    static std::map<std::string, std::unique_ptr<Sample>> made;
    auto& s = made[std::string(cfg.name) + codecName(codec)];
    if (!s) {
        s = std::make_unique<Sample>();
        makeSample(*s, cfg, codec);
    }
    return *s;
}

// Resident memory of the process, MiB.
double residentMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Ours: the pipeline's decoding of one pass, fresh adapters as a new clip gets. held: what the adapters
// and the pipeline's buffers hold resident at the end of the pass, MiB.
double oursPass(const Sample& s, const Config& cfg, Codec codec, int& failed, double& held) {
    const double before = residentMiB();
    std::unique_ptr<DrVideoDecoder> decoder;
    if (codec == H264) {
        auto d = std::make_unique<DrVideoDecoderH264>(cfg.cameras);
        d->setSingleThread(-1, 1, true);
        decoder = std::move(d);
    } else if (codec == Mpeg4) {
        decoder = std::make_unique<DrVideoDecoderMPEG4>(cfg.cameras);
    } else {
        decoder = std::make_unique<DrVideoDecoderJPEG>(cfg.cameras);
    }
    Vorel::PictureBytes picture;
    const double begin = benchpeer::threadCpuSeconds();
    for (const Packet& p : s.packets) {
        DecodeRequest r;
        r.data = p.bytes.data();
        r.length = int32_t(p.bytes.size());
        r.channel = uint16_t(p.channel);
        r.width = uint16_t(p.width);
        r.height = uint16_t(p.height);
        r.progressive = p.progressive;
        r.interlaced = p.interlaced;
        if (codec == H264 && p.type == 0) {
            decoder->setSingleThread(p.channel, 1, false);
            decoder->setThreadCount(p.channel, 1);
            decoder->setStackedFields(p.channel, false);
        }
        decoder->setSpecialFrame(p.channel, false);
        decoder->setFrameType(p.channel, uint8_t(p.type));
        failed += !decodeGrowingOnce(*decoder, r, picture);
        benchmark::DoNotOptimize(picture.data());
    }
    held = residentMiB() - before;
    decoder.reset(); // closing is part of a clip's decoding on both sides
    return benchpeer::threadCpuSeconds() - begin;
}

// The peer: one libavcodec context per camera, single-threaded, packets sent in the given order.
double peerPass(const Sample& s, const Config& cfg, Codec codec, bool oneAfterAnother, int& failed,
                double& held) {
    const AVCodec* dec = avcodec_find_decoder(codec == H264    ? AV_CODEC_ID_H264
                                              : codec == Mpeg4 ? AV_CODEC_ID_MPEG4
                                                               : AV_CODEC_ID_MJPEG);
    std::vector<const Packet*> order;
    order.reserve(s.packets.size());
    for (const Packet& p : s.packets)
        order.push_back(&p);
    if (oneAfterAnother)
        std::stable_sort(order.begin(), order.end(),
                         [](const Packet* a, const Packet* b) { return a->channel < b->channel; });
    const double begin = benchpeer::threadCpuSeconds();
    std::vector<AVCodecContext*> ctx(size_t(cfg.cameras), nullptr);
    const double before = residentMiB();
    AVFrame* frame = av_frame_alloc();
    for (const Packet* p : order) {
        AVCodecContext*& c = ctx[size_t(p->channel)];
        if (!c) {
            c = avcodec_alloc_context3(dec);
            c->thread_count = 1;
            if (avcodec_open2(c, dec, nullptr) < 0) {
                ++failed;
                continue;
            }
        }
        if (avcodec_send_packet(c, p->av) < 0) {
            ++failed;
            continue;
        }
        while (avcodec_receive_frame(c, frame) >= 0)
            av_frame_unref(frame);
    }
    held = residentMiB() - before;
    for (AVCodecContext*& c : ctx)
        avcodec_free_context(&c);
    av_frame_free(&frame);
    return benchpeer::threadCpuSeconds() - begin;
}

void run(benchmark::State& state, const Config& cfg, Codec codec, bool oneAfterAnother) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(sched_getcpu(), &set);
    sched_setaffinity(0, sizeof set, &set);
    const Sample& s = sample(cfg, codec);
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    double ours = 0, peer = 0, oursHeld = 0, peerHeld = 0;
    int failed = 0, peerFailed = 0;
    // Each side once untimed first, so that neither is timed on pages the other has not touched yet; then
    // the side that goes first alternates between rounds.
    static int round = 0;
    static std::set<const Sample*> warmed;
    ++round;
    if (warmed.insert(&s).second) {
        int ignored = 0;
        double unused = 0;
        oursPass(s, cfg, codec, ignored, unused);
        peerPass(s, cfg, codec, oneAfterAnother, ignored, unused);
    }
    for (auto _ : state) {
        if (round % 2) {
            ours += oursPass(s, cfg, codec, failed, oursHeld);
            peer += peerPass(s, cfg, codec, oneAfterAnother, peerFailed, peerHeld);
        } else {
            peer += peerPass(s, cfg, codec, oneAfterAnother, peerFailed, peerHeld);
            ours += oursPass(s, cfg, codec, failed, oursHeld);
        }
    }
    if (failed || peerFailed) {
        state.SkipWithError(
            ("failed decodes: ours " + std::to_string(failed) + ", peer " + std::to_string(peerFailed))
                .c_str());
        return;
    }
    const double n = double(state.iterations());
    benchpeer::PeerTime t;
    t.median = t.least = peer / n;
    state.SetItemsProcessed(int64_t(state.iterations() * s.packets.size()));
    state.counters["cameras"] = cfg.cameras;
    // Resident growth over the last timed pass of each side (reused memory shows as none).
    state.counters["ours_MiB"] = oursHeld;
    state.counters["peer_MiB"] = peerHeld;
    benchpeer::reportSideBySide(
        state, double(s.packets.size()), ours / n, t, std::string("frames/s ") + codecName(codec),
        std::string("libavcodec, -threads 1, one context a camera, packets ") +
            (oneAfterAnother ? "one camera after another" : "in the recording's order"));
}

} // namespace

int main(int argc, char** argv) {
    for (const Config* cfg : {&k16Cif, &k32D1})
        for (Codec codec : {H264, Mpeg4, Jpeg})
            for (bool sequential : {false, true}) {
                const std::string name = std::string("BM_SideBySide_") +
                                         (sequential ? "OneAfterAnother" : "Interleaved") + cfg->name + "_" +
                                         codecName(codec);
                benchmark::RegisterBenchmark(
                    name.c_str(),
                    [cfg, codec, sequential](benchmark::State& st) { run(st, *cfg, codec, sequential); })
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1)
                    ->UseRealTime();
            }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
