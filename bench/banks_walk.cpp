// Bank reader throughput on a synthetic in-memory image: index-only walks, walks that read and verify
// every frame, and time searches on a large bank.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/support/BufferedIndex.h"
#include "bench/support/PeerTiming.h"
#include "storage/banks/FrameReader.h"
#include "storage/banks/FrameWriter.h"
#include "storage/model/Partition.h"
#include "storage/records/IFingerPrint.h"
#include "testkit/MemoryImage.h"

using namespace Vorel;

namespace {

// One frame bank: `frames` frames of `frameSize` bytes over 16 cameras, a key frame in 30, all sealed.
struct Image {
    // The bank pointer is taken from this image's storage, so an Image has to outlive any reader
    // hung on its bank.
    testkit::MemoryImage mem;
    Bank* bank = nullptr;
    uint32_t frames = 0;

    static testkit::SectionSizes bankFiles() {
        testkit::SectionSizes b;
        b.bankCount = 8;
        b.clipIndex = b.clipData = b.clipSegment = 4096;
        return b;
    }
    static std::vector<testkit::Section> sections(uint32_t frameCount, uint32_t frameSize) {
        // The product is formed in 64 bits and capped before narrowing, so a large request cannot
        // wrap to a small section. For 8000 frames of 20,480 bytes it gives 8000 * 20,579 + 4096 =
        // 164,636,096.
        const uint32_t data =
            uint32_t(std::min<uint64_t>(uint64_t(frameCount) * (frameSize + 67 + 32) + 4096, 0xFFFFF000u));
        return testkit::bankSections(4096, frameCount * 32 + 4096, data, 4096);
    }

    // Fills the bank completely, so the benchmarks only read. The writer is initialised and hung
    // on the partition and bank before the first frame, then flushed while still attached and only
    // then released.
    Image(uint32_t frameCount, uint32_t frameSize)
        : mem(sections(frameCount, frameSize), bankFiles(), {40, 0x4000, 8, 2}), frames(frameCount) {
        mem.host().logCalls = false;
        bank = mem.storage().takeBank();
        Partition* part = mem.storage().newPartition();
        FrameWriterForTimeLapse w;
        w.initWithType(5);
        w.hangOnPartition(part, bank);
        // One payload buffer serves all frames. Its pattern starts 7, 138, 13 and, as 131 is odd,
        // repeats only after 256 bytes.
        std::vector<uint8_t> data(frameSize);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 131 + 7);
        Frame f;
        // Frame 61 becomes type 1, channel 13, two seconds after midnight with index 11, at 25
        // frames a second over all cameras together. Key frames are every 30th frame of the bank,
        // not of each camera: frame 30 falls on channel 14.
        for (uint32_t i = 0; i < frameCount; ++i) {
            f.clear();
            f.type = i % 30 == 0 ? 0 : 1;
            f.channel = uint8_t(i % 16);
            f.time = Spot(1, PackedTime(2012, 5, 8, 0, 0, 0).plus(TimeSpan(0, 0, 0, int(i / 25))), i % 25);
            f.size = frameSize;
            f.flags = 0x11;
            f.data = data.data();
            // Changing the first byte makes neighbouring frames differ in content; the payloads
            // repeat after 256 frames.
            data[0] = uint8_t(i);
            w.writeFrame(f);
        }
        w.flush(true);
        w.hangOff();
    }
};

// Over a million frames with tiny payloads, since the payloads are never read. Hanging on and off
// is inside the loop and so part of the measured walk.
void BM_IndexWalk(benchmark::State& state) {
    Image img(1u << 20, 16);
    FrameReader r;
    r.initWithCache(true);
    for (auto _ : state) {
        r.hangOn(img.bank, true);
        uint64_t n = 0;
        for (const Frame* f = r.current(); f != nullptr; f = r.moveToNext())
            ++n;
        benchmark::DoNotOptimize(n);
        r.hangOff();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * img.frames);
}
BENCHMARK(BM_IndexWalk)->Unit(benchmark::kMillisecond);

// The index walk beside the same entries read through a 4 KiB buffer, alternating in the same round.
void BM_SideBySide_IndexWalk(benchmark::State& state) {
    Image img(1u << 20, 16);
    FrameReader r;
    r.initWithCache(true);
    const std::vector<Bank*> chain{img.bank};
    // Times and entry counts are both summed over all iterations, so the rates made from them do
    // not depend on how many iterations ran.
    double ours = 0, base = 0;
    uint64_t entries = 0, baseEntries = 0;
    for (auto _ : state) {
        double t0 = benchpeer::threadCpuSeconds();
        r.hangOn(img.bank, true);
        uint64_t n = 0;
        for (const Frame* f = r.current(); f != nullptr; f = r.moveToNext())
            ++n;
        r.hangOff();
        ours += benchpeer::threadCpuSeconds() - t0;
        entries += n;
        // The baseline's clock covers building its chain, as the reader's covers hanging on and
        // off.
        t0 = benchpeer::threadCpuSeconds();
        benchindex::BufferedChain c(chain);
        FrameHeader h;
        while (c.next(h))
            ++baseEntries;
        base += benchpeer::threadCpuSeconds() - t0;
    }
    // Equal totals show that both sides walked the same number of entries; otherwise the two rates
    // could not be compared.
    if (entries != baseEntries)
        state.SkipWithError("the baseline read another number of entries");
    benchpeer::PeerTime peer;
    // The baseline has one accumulated time and no separate runs, so the median and the least are
    // the same value.
    peer.median = peer.least = base;
    benchpeer::reportSideBySide(state, double(entries), ours, peer, "entries/s",
                                "4 KiB-buffered read of the same index entries, same run");
}
BENCHMARK(BM_SideBySide_IndexWalk)->Unit(benchmark::kMillisecond);

void BM_ReadAndVerify(benchmark::State& state) {
    const uint32_t frameSize = 20 * 1024;
    Image img(uint32_t(state.range(0)), frameSize);
    FrameReader r;
    r.initWithCache(true);
    std::vector<uint8_t> buf(frameSize);
    IFingerPrint engine;
    for (auto _ : state) {
        r.hangOn(img.bank, true);
        // Each frame's payload is read into buf, then checked against the fingerprint of the
        // reader's current frame. That order matters: the check needs both to belong to the same
        // frame, so the reader moves on only afterwards. A failed read adds nothing.
        uint64_t good = 0;
        for (const Frame* f = r.current(); f != nullptr; f = r.moveToNext())
            if (r.readData(buf.data(), uint32_t(buf.size())))
                good += engine.verify(frameSize, buf.data(), r.current()->fingerprint);
        benchmark::DoNotOptimize(good);
        r.hangOff();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * img.frames);
    // Only payload bytes count here, not the index entries read along the way.
    state.SetBytesProcessed(int64_t(state.iterations()) * img.frames * frameSize);
}
BENCHMARK(BM_ReadAndVerify)->Arg(8000)->Unit(benchmark::kMillisecond);

// The reader is hung on once, outside the loop, so attaching does not count towards a search.
void BM_FindSpot(benchmark::State& state) {
    Image img(1u << 20, 16);
    FrameReader r;
    r.initWithCache(true);
    r.hangOn(img.bank, true);
    uint32_t x = 12345;
    std::vector<double> times;
    for (auto _ : state) {
        // A linear congruential generator that relies on unsigned wrap-around. The fixed seed
        // gives the same searches in each run.
        x = x * 1103515245u + 12345;
        // The low bits of such a generator repeat quickly, so the index comes from bit 8 upwards.
        // The lowest bit simply alternates, which gives findSpot's second argument false and true
        // in turn.
        const uint32_t i = (x >> 8) % img.frames;
        // The same formula as in Image, so the time searched for is that of a frame in the bank.
        // Both must change together.
        const Spot s(1, PackedTime(2012, 5, 8, 0, 0, 0).plus(TimeSpan(0, 0, 0, int(i / 25))), i % 25);
        // Each search is timed on its own for the percentile. Storing the result falls outside
        // this interval, though it counts in the benchmark's own time.
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(r.findSpot(s, (x & 1) != 0));
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    // The times are in ascending order by now. With 1000 searches this picks index 990, and with a
    // single one index 0, so the index stays below the size.
    if (!times.empty())
        state.counters["p99_us"] = times[times.size() * 99 / 100];
    r.hangOff();
}
BENCHMARK(BM_FindSpot);

} // namespace

BENCHMARK_MAIN();
