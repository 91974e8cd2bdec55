// Bank reader throughput on a synthetic in-memory image: index-only walks, walks that read and verify
// every frame, and time searches on a large bank.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "storage/BankPool.h"
#include "storage/FrameReader.h"
#include "storage/FrameWriter.h"
#include "storage/IDisk.h"
#include "storage/IFingerPrint.h"
#include "storage/PFileCursor.h"
#include "storage/PFileManager.h"
#include "storage/PFilePool.h"
#include "storage/Partition.h"
#include "storage/Storage.h"

using namespace Vorel;

namespace {

uint32_t sectionSizes[10] = {4096, 0, 0, 4096, 4096, 4096, 4096, 4096, 4096, 4096};
const char* const sectionNames[] = {"info",       "frame.idx",  "frame.dat",    "clip.idx",    "clip.dat",
                                    "textIn.idx", "textIn.dat", "eventLog.dat", "recTime.idx", "recTime.dat"};
constexpr uint32_t sectionCount = sizeof sectionNames / sizeof sectionNames[0];

class Host : public CoreFileHandler {
public:
    explicit Host(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool open(IDisk&, std::string_view, uint64_t) override { return true; }
    void close() override {}
    uint32_t readAt(void* b, uint64_t off, uint32_t n) override {
        if (off > bytes_.size() || n > bytes_.size() - off)
            return 0;
        std::memcpy(b, bytes_.data() + off, n);
        return n;
    }
    uint32_t writeAt(const void* b, uint64_t off, uint32_t n) override {
        if (off > bytes_.size() || n > bytes_.size() - off)
            return 0;
        std::memcpy(bytes_.data() + off, b, n);
        return n;
    }
    uint64_t size() const override { return bytes_.size(); }

private:
    std::vector<uint8_t>& bytes_;
};

class Disk : public IDisk {
public:
    explicit Disk(std::vector<uint8_t>& bytes)
        : manager_([&bytes] { return std::unique_ptr<CoreFileHandler>(std::make_unique<Host>(bytes)); }) {
        path_ = "fuzz-host";
        setManager(&manager_);
    }
    ~Disk() override { close(); }
    bool locate(std::string_view name, uint32_t& size, uint64_t& base) override {
        uint64_t at = 0;
        for (uint32_t i = 0; i < sectionCount; ++i) {
            if (name == sectionNames[i]) {
                size = sectionSizes[i];
                base = at;
                return true;
            }
            at += sectionSizes[i];
        }
        return false;
    }

private:
    PFileManagerShareOneFile manager_;
};

class BenchStorage : public Storage {
public:
    BenchStorage(BankPool& pool, Disk& disk, uint32_t segment)
        : Storage(pool), disk_(disk), segment_(segment) {}
    ~BenchStorage() override { returnBanks(); }
    Bank* make(uint32_t n) { return adoptBank(n); }
    bool determine(uint32_t&, uint64_t&, std::string_view) override { return false; }
    bool writeBankRecord(Bank&) override { return true; }
    bool takeFreeBanks(Bank**, uint32_t) override { return false; }
    bool openInfoFile(uint8_t, PFileCursor& c, uint16_t, uint32_t mode) override {
        return c.open(disk_, "info", mode);
    }
    bool openIndexFile(uint8_t type, PFileCursor& c, uint16_t, uint32_t mode) override {
        const char* name = type == 3    ? "clip.idx"
                           : type == 4  ? "textIn.idx"
                           : type == 39 ? "recTime.idx"
                                        : "frame.idx";
        return c.open(disk_, name, mode);
    }
    bool openDataFile(uint8_t type, PFileCursor& c, uint16_t, uint32_t mode) override {
        const char* name = type == 2    ? "eventLog.dat"
                           : type == 3  ? "clip.dat"
                           : type == 4  ? "textIn.dat"
                           : type == 39 ? "recTime.dat"
                                        : "frame.dat";
        return c.open(disk_, name, mode);
    }
    uint32_t bankHeaderFileSize() const override { return 0; }
    uint32_t bankIndexFileSize() const override { return 4096; }
    uint32_t bankDataFileSize() const override { return 4096; }
    uint32_t bankDataSegmentSize() const override { return segment_; }

private:
    Disk& disk_;
    uint32_t segment_;
};

// One frame bank: `frames` frames of `frameSize` bytes over 16 cameras, a key frame in 30, all sealed.
struct Image {
    std::vector<uint8_t> bytes;
    std::unique_ptr<PFilePool> files;
    std::unique_ptr<BankPool> pool;
    std::unique_ptr<Disk> disk;
    std::unique_ptr<BenchStorage> storage;
    Bank* bank = nullptr;
    uint32_t frames = 0;

    Image(uint32_t frameCount, uint32_t frameSize) : frames(frameCount) {
        sectionSizes[1] = frameCount * 32 + 4096;
        sectionSizes[2] =
            uint32_t(std::min<uint64_t>(uint64_t(frameCount) * (frameSize + 67 + 32) + 4096, 0xFFFFF000u));
        uint64_t total = 0;
        for (uint32_t s : sectionSizes)
            total += s;
        bytes.assign(total, 0);
        files = std::make_unique<PFilePool>(40, 40, 40, 0x4000);
        pool = std::make_unique<BankPool>(8, 2);
        disk = std::make_unique<Disk>(bytes);
        disk->open(true);
        storage = std::make_unique<BenchStorage>(*pool, *disk, 4096);
        bank = storage->make(1);
        Partition* part = pool->takePartition();
        part->setStorage(storage.get());
        FrameWriterForTimeLapse w;
        w.initWithType(5);
        w.hangOnPartition(part, bank);
        std::vector<uint8_t> data(frameSize);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 131 + 7);
        Frame f;
        for (uint32_t i = 0; i < frameCount; ++i) {
            f.clear();
            f.type = i % 30 == 0 ? 0 : 1;
            f.channel = uint8_t(i % 16);
            f.time = Spot(1, PackedTime(2012, 5, 8, 0, 0, 0).plus(TimeSpan(0, 0, 0, int(i / 25))), i % 25);
            f.size = frameSize;
            f.flags = 0x11;
            f.data = data.data();
            data[0] = uint8_t(i);
            w.writeFrame(f);
        }
        w.flush(true);
        w.hangOff();
    }
    ~Image() {
        storage.reset();
        disk.reset();
    }
};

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

void BM_ReadAndVerify(benchmark::State& state) {
    const uint32_t frameSize = 20 * 1024;
    Image img(uint32_t(state.range(0)), frameSize);
    FrameReader r;
    r.initWithCache(true);
    std::vector<uint8_t> buf(frameSize);
    IFingerPrint engine;
    for (auto _ : state) {
        r.hangOn(img.bank, true);
        uint64_t good = 0;
        for (const Frame* f = r.current(); f != nullptr; f = r.moveToNext())
            if (r.readData(buf.data(), uint32_t(buf.size())))
                good += engine.verify(frameSize, buf.data(), r.current()->fingerprint);
        benchmark::DoNotOptimize(good);
        r.hangOff();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * img.frames);
    state.SetBytesProcessed(int64_t(state.iterations()) * img.frames * frameSize);
}
BENCHMARK(BM_ReadAndVerify)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_FindSpot(benchmark::State& state) {
    Image img(1u << 20, 16);
    FrameReader r;
    r.initWithCache(true);
    r.hangOn(img.bank, true);
    uint32_t x = 12345;
    std::vector<double> times;
    for (auto _ : state) {
        x = x * 1103515245u + 12345;
        const uint32_t i = (x >> 8) % img.frames;
        const Spot s(1, PackedTime(2012, 5, 8, 0, 0, 0).plus(TimeSpan(0, 0, 0, int(i / 25))), i % 25);
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(r.findSpot(s, (x & 1) != 0));
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    if (!times.empty())
        state.counters["p99_us"] = times[times.size() * 99 / 100];
    r.hangOff();
}
BENCHMARK(BM_FindSpot);

} // namespace

BENCHMARK_MAIN();
