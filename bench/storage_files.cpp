// Host-file and window throughput: index walks through one cursor against a hand-rolled pread loop,
// 40 KB records, and the image scan of a 2 GiB sparse file without an image.

#include "storage/host/IDisk.h"
#include "storage/host/PFileCursor.h"
#include "storage/host/PFileManager.h"
#include "storage/host/PFilePool.h"
#include "storage/image/ZavroDisk.h"
#include "storage/reelcast/BankInfoScanner.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace Vorel;

namespace {

// 64 MiB, a whole multiple of the 32-byte entry (2,097,152 of them) and of the 16 KiB sector
// (4096), so both index walks end exactly at the window's end.
constexpr uint32_t kWindow = 64u << 20;

// The temporary host files this run made, removed when it ends (each path held here by value, so the
// removal does not depend on the order in which the statics go away).
struct TemporaryFiles {
    std::vector<std::string> paths;
    // The error_code overload keeps a failed removal from throwing out of the destructor; a path
    // that cannot be removed is simply left behind.
    ~TemporaryFiles() {
        std::error_code ec;
        for (const std::string& p : paths)
            std::filesystem::remove(p, ec);
    }
};
TemporaryFiles temporaryFiles;

// A temporary host file made once per run.
const std::string& hostFile(uint64_t size, bool sparse) {
    // One path for each kind, kept for the whole run. The size counts only in the call that
    // creates the file: later calls return the same path whatever size they pass, so callers of
    // one kind must agree on it.
    static std::string dense, hole;
    std::string& path = sparse ? hole : dense;
    if (!path.empty())
        return path;
    path = (std::filesystem::temp_directory_path() /
            ("reel-bench-" + std::to_string(::getpid()) + (sparse ? "-sparse" : "-dense")))
               .string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    temporaryFiles.paths.push_back(path);
    if (sparse) {
        // Growing the empty file writes no data: the 2 GiB are a hole that reads as zeros.
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
            std::abort();
    } else {
        std::vector<uint8_t> chunk(1 << 20);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<uint8_t>(i * 31 + 7);
        // Whole 1 MiB chunks are written, so a size that is not a multiple of 1 MiB would be
        // rounded up; 64 MiB takes 64 writes.
        for (uint64_t off = 0; off < size; off += chunk.size())
            if (::pwrite(fd, chunk.data(), chunk.size(), static_cast<off_t>(off)) < 0)
                std::abort();
    }
    ::close(fd);
    return path;
}

// Every section name resolves to the same window at host offset 0, so "index" and "frames" read
// the same bytes.
class OneWindowDisk : public IDisk {
public:
    explicit OneWindowDisk(const std::string& path) {
        path_ = path;
        setManager(&manager_);
    }
    // Closes here because manager_ is destroyed before the IDisk base, which was given a pointer
    // to it.
    ~OneWindowDisk() override { close(); }
    bool locate(std::string_view, uint32_t& size, uint64_t& base) override {
        size = kWindow;
        base = 0;
        return true;
    }

private:
    PFileManagerShareOneFile manager_;
};

void BM_IndexWalkCursor(benchmark::State& state) {
    // Declared before the disk and so destroyed after it.
    PFilePool pool;
    OneWindowDisk disk(hostFile(kWindow, false));
    if (!disk.open(false))
        state.SkipWithError("open failed");
    uint8_t entry[32];
    uint64_t sum = 0;
    for (auto _ : state) {
        // A fresh cursor each iteration starts the walk at the window's beginning again; its
        // opening is part of the measured time.
        PFileCursor c;
        c.open(disk, "index", PFileCursor::ModeRead);
        for (uint32_t i = 0; i < kWindow / 32; ++i) {
            c.read(entry, 32);
            sum += entry[5];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * (kWindow / 32));
}
BENCHMARK(BM_IndexWalkCursor)->Unit(benchmark::kMillisecond);

void BM_IndexWalkPread(benchmark::State& state) {
    const int fd = ::open(hostFile(kWindow, false).c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> sector(16384);
    uint8_t entry[32];
    uint64_t sum = 0;
    for (auto _ : state) {
        for (uint32_t off = 0; off < kWindow; off += 16384) {
            if (::pread(fd, sector.data(), sector.size(), off) != 16384)
                state.SkipWithError("pread failed");
            for (uint32_t i = 0; i < 16384; i += 32) {
                std::memcpy(entry, sector.data() + i, 32);
                // Makes the compiler carry out the full 32-byte copy, since the sum alone needs
                // just one byte of it.
                benchmark::DoNotOptimize(entry);
                sum += entry[5];
            }
        }
    }
    ::close(fd);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * (kWindow / 32));
}
BENCHMARK(BM_IndexWalkPread)->Unit(benchmark::kMillisecond);

void BM_FrameRecords40K(benchmark::State& state) {
    PFilePool pool;
    OneWindowDisk disk(hostFile(kWindow, false));
    if (!disk.open(false))
        state.SkipWithError("open failed");
    constexpr uint32_t kRecord = 40000;
    std::vector<uint8_t> record(kRecord);
    for (auto _ : state) {
        PFileCursor c;
        c.open(disk, "frames", PFileCursor::ModeRead);
        // Only whole records are read: 1677 of them cover 67,080,000 bytes, and the last 28,864
        // bytes of the window stay unread.
        for (uint32_t i = 0; i + kRecord <= kWindow; i += kRecord)
            c.read(record.data(), kRecord);
        benchmark::DoNotOptimize(record.data());
    }
    // The integer division comes first, so the count leaves out that unread tail.
    state.SetBytesProcessed(int64_t(state.iterations()) * (kWindow / kRecord) * kRecord);
}
BENCHMARK(BM_FrameRecords40K)->Unit(benchmark::kMillisecond);

// The application's two scans of a host without an image: 16 KiB probes, then 1 MiB probes.
void BM_ScanSparse2GiB(benchmark::State& state) {
    PFilePool pool;
    ZavroDisk disk;
    disk.setPath(hostFile(uint64_t{2} << 30, true));
    if (!disk.open(false))
        state.SkipWithError("open failed");
    for (auto _ : state) {
        uint64_t offset = 0;
        DeterminerForScan bySector(16384);
        bool found = findBankInfoOffset(disk, offset, &bySector);
        // Runs only when the sector scan found nothing, which is the expected case in a file of
        // zeros, so an iteration normally times both scans.
        found = found || findBankInfoOffset(disk, offset);
        if (found)
            state.SkipWithError("found an image in a hole");
    }
}
BENCHMARK(BM_ScanSparse2GiB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
