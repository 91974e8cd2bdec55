// Frame tracker walks over images of realistic size (16 cameras, 30 frames a second, 60 seconds: a
// time-lapse chain of 14 cameras over eight banks and two pre-event chains, or all 16 in the time-lapse
// chain), served from a real file that the page cache holds after the first walk. Index-only walks (no
// plugin, as key-frame play steps), and forward walks that read and check every frame's data, looking at each
// frame again as a player does before delivering it; the host's read count gives the bytes read per delivered
// byte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <queue>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/BufferedIndex.h"
#include "bench/support/PeerTiming.h"
#include "playback/FrameTracker.h"
#include "storage/records/BankType.h"
#include "storage/records/FrameHeader.h"
#include "storage/records/IFingerPrint.h"
#include "testkit/FrameBankImage.h"
#include "testkit/playback/AcceptAllFrames.h"

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

constexpr uint32_t cameras = 16;
constexpr uint32_t fps = 30;
constexpr uint32_t seconds = 60;
constexpr uint32_t keySize = 24 * 1024; // one key frame a second per camera
constexpr uint32_t interSize = 3 * 1024;
constexpr uint32_t timeLapseBanks = 8;

struct Image {
    std::unique_ptr<FrameBankImage> img;
    std::string path;
    uint64_t frames = 0;
    uint64_t dataBytes = 0;
    std::vector<std::vector<Bank*>> chains; // the banks of each chain, in time order

    // With preEvent, cameras 14 and 15 record into pre-event banks; without, every camera is in the
    // time-lapse chain.
    explicit Image(bool preEvent) {
        const uint64_t total = uint64_t(cameras) * fps * seconds;
        FrameBankImage::Layout layout;
        layout.banks = 16;
        layout.partitions = 2;
        layout.frameIndex = uint32_t(total * 32 + 4096);
        layout.frameData = uint32_t(total * (keySize / fps + interSize + 200) + (1u << 20));
        layout.sectorSize = 4096;
        img = std::make_unique<FrameBankImage>(layout);
        // Frame n of camera c at tick n % fps of second n / fps.
        auto spec = [](uint32_t c, uint32_t n) {
            FrameSpec s;
            s.type = n % fps == 0 ? 0 : 1;
            s.channel = uint8_t(c);
            s.time = Spot(1, PackedTime(2012, 5, 8, 10, int(n / fps / 60), int(n / fps % 60)), n % fps);
            s.size = s.type == 0 ? keySize : interSize;
            s.flags = 1 | FrameFlag::FINGERPRINT;
            return s;
        };
        const uint32_t perBank = fps * seconds / timeLapseBanks;
        for (uint32_t b = 0; b < timeLapseBanks; ++b) {
            std::vector<FrameSpec> frames;
            for (uint32_t n = b * perBank; n < (b + 1) * perBank; ++n)
                for (uint32_t c = 0; c < (preEvent ? cameras - 2 : cameras); ++c)
                    frames.push_back(spec(c, n));
            add(BankType::TIME_LAPSE, frames, 0);
        }
        for (uint32_t c = cameras - 2; preEvent && c < cameras; ++c) {
            std::vector<FrameSpec> frames;
            for (uint32_t n = 0; n < fps * seconds; ++n)
                frames.push_back(spec(c, n));
            add(uint8_t(BankType::PRE_EVENT + c), frames, c);
        }
        path = (std::filesystem::temp_directory_path() /
                ("reel_frame_tracker_walk_" + std::to_string(getpid()) + (preEvent ? "_pre" : "") + ".img"))
                   .string();
        if (!img->memory().moveToFile(path))
            std::fprintf(stderr, "frame_tracker_walk: cannot serve the image from %s\n", path.c_str());
        img->group();
    }
    ~Image() {
        img.reset();
        std::filesystem::remove(path);
    }
    void add(uint8_t type, const std::vector<FrameSpec>& specs, size_t chain) {
        Bank* bank = img->addBank(0, type, specs);
        if (bank == nullptr)
            std::fprintf(stderr, "frame_tracker_walk: a bank did not fit\n");
        if (chains.size() <= chain)
            chains.resize(chain + 1);
        chains[chain].push_back(bank);
        frames += specs.size();
        for (const FrameSpec& s : specs)
            dataBytes += s.size;
    }
};

Image& image(bool preEvent) {
    static Image threeChains(true);
    static Image oneChain(false);
    return preEvent ? threeChains : oneChain;
}

using AcceptAll = Vorel::testkit::AcceptAllFrames;

// Every index entry, no data: what key-frame play and positioning step through.
void BM_IndexWalk(benchmark::State& state) {
    Image& img = image(state.range(1) != 0);
    FrameTracker t;
    t.attach(&img.img->group(), state.range(0) != 0);
    uint64_t entries = 0;
    HostState& log = img.img->memory().host();
    const uint64_t readBefore = log.bytesRead;
    for (auto _ : state) {
        uint64_t n = 0;
        for (const Frame* f = t.open(true); f != nullptr; f = t.next())
            ++n;
        t.close();
        entries += n;
        benchmark::DoNotOptimize(n);
    }
    state.counters["frames_per_walk"] = double(entries) / double(state.iterations());
    state.counters["read_per_entry"] = entries ? double(log.bytesRead - readBefore) / double(entries) : 0.0;
    state.SetItemsProcessed(int64_t(entries));
}
BENCHMARK(BM_IndexWalk)
    ->ArgNames({"readCache", "preEventChains"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

// The baseline of the index walk: each chain's index entries read through a 4 KiB buffer and decoded, the
// chains merged with a heap by time. What a walk costs without the tracker's machinery; the entries are the
// same bytes.
uint64_t bufferedWalk(const Image& img) {
    std::vector<std::unique_ptr<benchindex::BufferedChain>> chains;
    using Head = std::pair<Spot, size_t>;
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heap;
    for (const auto& banks : img.chains) {
        chains.push_back(std::make_unique<benchindex::BufferedChain>(banks));
        FrameHeader h;
        if (chains.back()->next(h))
            heap.emplace(h.time, chains.size() - 1);
    }
    uint64_t n = 0;
    while (!heap.empty()) {
        const size_t c = heap.top().second;
        heap.pop();
        ++n;
        FrameHeader h;
        if (chains[c]->next(h))
            heap.emplace(h.time, c);
    }
    return n;
}

// The index walk beside its buffered baseline, alternating in the same round.
void BM_SideBySide_IndexWalk(benchmark::State& state) {
    Image& img = image(state.range(0) != 0);
    FrameTracker t;
    t.attach(&img.img->group(), true);
    double ours = 0, base = 0;
    uint64_t entries = 0, baseEntries = 0;
    for (auto _ : state) {
        double t0 = benchpeer::threadCpuSeconds();
        uint64_t n = 0;
        for (const Frame* f = t.open(true); f != nullptr; f = t.next())
            ++n;
        t.close();
        ours += benchpeer::threadCpuSeconds() - t0;
        entries += n;
        t0 = benchpeer::threadCpuSeconds();
        baseEntries += bufferedWalk(img);
        base += benchpeer::threadCpuSeconds() - t0;
    }
    if (entries != baseEntries)
        state.SkipWithError("the baseline read another number of entries");
    benchpeer::PeerTime peer;
    peer.median = peer.least = base;
    benchpeer::reportSideBySide(
        state, double(entries), ours, peer, "entries/s",
        "4 KiB-buffered read of the same index entries, heap merge by time, same run");
}
BENCHMARK(BM_SideBySide_IndexWalk)
    ->ArgNames({"preEventChains"})
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

// Forward play's tracker work: each frame's data read and its fingerprint checked, and the frame looked at
// again before delivery (range(1) extra looks). Bytes read per delivered byte counts every host read,
// index entries included.
void BM_ForwardWithData(benchmark::State& state) {
    Image& img = image(state.range(2) != 0);
    FrameTracker t;
    t.attach(&img.img->group(), state.range(0) != 0);
    std::vector<uint8_t> buffer(64 * 1024);
    t.setBuffer(buffer.data(), uint32_t(buffer.size()));
    AcceptAll plugin(t);
    IFingerPrint engine;
    HostState& log = img.img->memory().host();
    uint64_t delivered = 0, deliveredBytes = 0, good = 0;
    const uint64_t readBefore = log.bytesRead;
    for (auto _ : state) {
        for (const Frame* f = t.open(true); f != nullptr; f = t.next()) {
            for (int64_t i = 0; i < state.range(1); ++i)
                f = t.current();
            if (!t.dataLoaded())
                continue;
            ++delivered;
            deliveredBytes += f->size;
            good += engine.check(*f) == IFingerPrint::GOOD;
        }
        t.close();
    }
    const uint64_t read = log.bytesRead - readBefore;
    state.counters["frames_per_walk"] = double(delivered) / double(state.iterations());
    state.counters["good_verdicts"] = double(good) / double(state.iterations());
    state.counters["read_per_delivered_byte"] = deliveredBytes ? double(read) / double(deliveredBytes) : 0.0;
    state.SetItemsProcessed(int64_t(delivered));
    state.SetBytesProcessed(int64_t(deliveredBytes));
}
BENCHMARK(BM_ForwardWithData)
    ->ArgNames({"readCache", "looksAgain", "preEventChains"})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Args({1, 0, 1})
    ->Args({1, 3, 1})
    ->Args({1, 1, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
