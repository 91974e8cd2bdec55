// Readers and writers on several threads: requests on one window never interleave, and windows of one
// host share its handler safely.

#include "storage/host/PFileCursor.h"
#include "storage/host/PFilePool.h"
#include "testkit/TableDisk.h"
#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

// With the pool's 4096-byte sectors, record 85 of a window covers bytes 4080 to 4127: 16 bytes in
// one sector and 32 in the next.
constexpr uint32_t kRecord = 48; // does not divide the sector, so some records straddle two sectors
constexpr uint32_t kRecords = 2000;

// Each write fills a whole record with one byte value, so a record with unequal bytes mixes two
// writes. The host file starts zero-filled, so records not yet written pass the same check. Each
// window gets one writer thread, because a second write cursor on a window is refused with
// ErrBusy.
TEST(FileWindowThreads, RecordsAreNeverTorn) {
    PFilePool pool(8, 8, 8, 4096);
    TempDir dir;
    const auto path = dir.file("host");
    writeFile(path, std::vector<uint8_t>(2 * kRecord * kRecords, 0));
    TableDisk disk(path.string());
    disk.add("one", kRecord * kRecords, 0);
    disk.add("two", kRecord * kRecords, kRecord * kRecords);
    ASSERT_TRUE(disk.open(true));

    std::atomic<bool> torn{false};
    std::atomic<int> writersLeft{2};
    auto writer = [&](const char* name, unsigned seed) {
        PFileCursor w;
        ASSERT_TRUE(w.open(disk, name, PFileCursor::ModeWrite));
        std::mt19937 rng(seed);
        uint8_t rec[kRecord];
        for (int i = 0; i < 20000; ++i) {
            const uint32_t n = rng() % kRecords;
            std::memset(rec, static_cast<int>(rng() & 0xFF), kRecord);
            ASSERT_TRUE(w.seek(n * kRecord));
            ASSERT_TRUE(w.write(rec, kRecord));
            if (i % 997 == 0) {
                ASSERT_TRUE(w.flush());
            }
        }
        // EXPECT lets the lambda go on after a failed close, so the count still drops and the
        // readers' loops can end.
        EXPECT_TRUE(w.close());
        --writersLeft;
    };
    auto reader = [&](const char* name, unsigned seed) {
        PFileCursor r;
        ASSERT_TRUE(r.open(disk, name, PFileCursor::ModeRead));
        std::mt19937 rng(seed);
        uint8_t rec[kRecord];
        while (writersLeft.load() > 0) {
            const uint32_t n = rng() % kRecords;
            ASSERT_TRUE(r.seek(n * kRecord));
            // About one read in four is direct and the rest use the cached sectors, so both paths
            // run against the writer.
            ASSERT_TRUE(r.read(rec, kRecord, (rng() & 3) == 0 ? PFileCursor::kDirect : 0));
            if (std::any_of(rec, rec + kRecord, [&](uint8_t v) { return v != rec[0]; }))
                torn = true;
        }
        EXPECT_TRUE(r.close());
    };
    std::thread threads[] = {std::thread(writer, "one", 1), std::thread(writer, "two", 2),
                             std::thread(reader, "one", 3), std::thread(reader, "one", 4),
                             std::thread(reader, "two", 5)};
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(torn.load());
    disk.close();
    EXPECT_TRUE(pool.allReturned());
    // Everything written reached the file, record by record.
    const auto bytes = readFile(path);
    // The second window starts at record 2000 of the file, so one loop over 4000 records covers
    // both.
    for (uint32_t i = 0; i < 2 * kRecords; ++i)
        ASSERT_TRUE(std::all_of(bytes.begin() + i * kRecord, bytes.begin() + (i + 1) * kRecord,
                                [&](uint8_t v) { return v == bytes[i * kRecord]; }))
            << "record " << i;
}

} // namespace
