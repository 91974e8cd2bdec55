// Windows, sectors and cursors over an in-memory host that logs every transfer.

#include "storage/host/CacheSector.h"
#include "storage/host/PFile.h"
#include "storage/host/PFileCursor.h"
#include "storage/host/PFilePool.h"
#include "testkit/TableDisk.h"
#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

constexpr uint32_t kSector = 16384;

struct Fixture : ::testing::Test {
    PFilePool pool{4, 4, 4, kSector};
    std::shared_ptr<HostState> host = std::make_shared<HostState>();
    std::unique_ptr<TableDisk> disk;

    void SetUp() override {
        host->bytes = patternBytes(8 * kSector);
        disk = std::make_unique<TableDisk>(host);
        disk->add("a", 4 * kSector, 0);
        disk->add("b", 2 * kSector, 4 * kSector);
        disk->add("tail", kSector + 100, 6 * kSector + 1000); // ends 100 bytes short of the host... inside
        disk->add("past", 4 * kSector, 7 * kSector);          // reaches 3 sectors past the host end
        disk->add("beyond", kSector, 9 * kSector);            // starts past the host end
        ASSERT_TRUE(disk->open(true));
    }
    void TearDown() override {
        disk->close();
        EXPECT_TRUE(pool.allReturned());
    }
};

using FileWindow = Fixture;

TEST_F(FileWindow, CursorsShareOneWindowAndASecondWriterIsBusy) {
    PFileCursor r1, r2, w1, w2;
    ASSERT_TRUE(r1.open(*disk, "a", PFileCursor::ModeRead));
    ASSERT_TRUE(r2.open(*disk, "a", PFileCursor::ModeRead));
    ASSERT_TRUE(w1.open(*disk, "a", PFileCursor::ModeWrite));
    EXPECT_EQ(r1.window(), r2.window());
    EXPECT_EQ(r1.window(), w1.window());
    EXPECT_EQ(r1.window()->userCount(), 3);
    EXPECT_EQ(r1.mode(), 5u);
    EXPECT_EQ(w1.mode(), 10u);

    EXPECT_FALSE(w2.open(*disk, "a", PFileCursor::ModeWrite | PFileCursor::ModeRead));
    EXPECT_EQ(w2.lastError(), PFileCursor::ErrBusy);
    EXPECT_EQ(r1.window()->writer(), &w1);

    // After the writer leaves, another may write.
    EXPECT_TRUE(w1.close());
    EXPECT_TRUE(w2.open(*disk, "a", PFileCursor::ModeWrite));

    // A name the disk does not know is an I/O failure, not "busy".
    PFileCursor unknown;
    EXPECT_FALSE(unknown.open(*disk, "nope", PFileCursor::ModeRead));
    EXPECT_EQ(unknown.lastError(), PFileCursor::ErrIo);
}

TEST_F(FileWindow, WriteAcrossASectorEdgePreReadsBothSectorsUnlessTold) {
    struct Case {
        uint32_t flags;
        size_t preReads;
    } cases[] = {{0, 2}, {PFileCursor::kNoPreRead, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        PFileCursor w;
        ASSERT_TRUE(w.open(*disk, "a", PFileCursor::ModeWrite));
        host->calls.clear();
        const auto data = patternBytes(100, 77);
        ASSERT_TRUE(w.seek(16380));
        ASSERT_TRUE(w.write(data.data(), 100, c.flags));
        EXPECT_EQ(host->reads(), c.preReads);
        EXPECT_EQ(host->writes(), 1u); // the first sector went back when the second was needed
        ASSERT_TRUE(w.close());
        // The first piece's sector kept its other bytes; the second begins with the data.
        EXPECT_EQ(0, std::memcmp(host->bytes.data() + 16380, data.data(), 100));
        if (c.flags == 0) {
            EXPECT_EQ(host->bytes[16384 + 96], patternBytes(8 * kSector)[16384 + 96]);
        } else {
            EXPECT_EQ(host->bytes[16384 + 96], 0); // nothing of the sector was read: the rest is zeros
        }
        host->bytes = patternBytes(8 * kSector);
    }
}

TEST_F(FileWindow, WholeSectorWriteDoesNotReadTheHost) {
    PFileCursor w;
    ASSERT_TRUE(w.open(*disk, "a", PFileCursor::ModeWrite));
    const auto data = patternBytes(kSector, 9);
    ASSERT_TRUE(w.seek(kSector));
    ASSERT_TRUE(w.write(data.data(), kSector));
    EXPECT_EQ(host->reads(), 0u);
    ASSERT_TRUE(w.close());
    EXPECT_EQ(0, std::memcmp(host->bytes.data() + kSector, data.data(), kSector));
}

TEST_F(FileWindow, ReadersSeeTheWritersBytesBeforeAnyFlush) {
    PFileCursor r, w;
    ASSERT_TRUE(r.open(*disk, "b", PFileCursor::ModeRead));
    ASSERT_TRUE(w.open(*disk, "b", PFileCursor::ModeWrite));
    uint8_t before[8];
    ASSERT_TRUE(r.read(before, 8)); // loads the read sector with the old bytes
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(w.write(data, 8));
    EXPECT_EQ(host->writes(), 0u);
    uint8_t after[8];
    ASSERT_TRUE(r.seek(0));
    ASSERT_TRUE(r.read(after, 8));
    EXPECT_EQ(0, std::memcmp(after, data, 8));
    ASSERT_TRUE(w.close());
    EXPECT_EQ(0, std::memcmp(host->bytes.data() + 4 * kSector, data, 8));
}

TEST_F(FileWindow, SeekTable) {
    PFileCursor c;
    ASSERT_TRUE(c.open(*disk, "b", PFileCursor::ModeRead));
    const uint32_t size = 2 * kSector;
    struct Case {
        uint32_t start, offset, whence;
        bool ok;
        uint32_t position;
    } cases[] = {
        {5, 0, PFileCursor::FromStart, true, 0},
        {5, size - 1, PFileCursor::FromStart, true, size - 1},
        {5, size, PFileCursor::FromStart, false, 5},
        {5, 0, PFileCursor::FromEnd, true, size - 1},
        {5, size - 1, PFileCursor::FromEnd, true, 0},
        {5, size, PFileCursor::FromEnd, false, 5},
        {5, size - 6, PFileCursor::Forward, true, size - 1},
        {5, size - 5, PFileCursor::Forward, false, 5},
        {5, 0xFFFFFFFFu, PFileCursor::Forward, false, 5}, // no 32-bit wrap
        {5, 5, PFileCursor::Backward, true, 0},
        {5, 6, PFileCursor::Backward, false, 5},
        {5, 1, 7, true, 5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.offset << " whence " << k.whence);
        ASSERT_TRUE(c.seek(k.start));
        EXPECT_EQ(c.seek(k.offset, k.whence), k.ok);
        EXPECT_EQ(c.position(), k.position);
        EXPECT_EQ(c.lastError(), k.ok ? PFileCursor::ErrNone : PFileCursor::ErrRange);
    }
}

TEST_F(FileWindow, TransfersNeverPassTheWindowOrTheHost) {
    struct Case {
        const char* name;
        uint32_t position;
        uint32_t n;
        bool ok;
    } cases[] = {
        {"b", 2 * kSector - 4, 4, true},  // ends on the last byte
        {"b", 2 * kSector - 4, 5, false}, // one byte past the window
        {"b", 1, 0xFFFFFFFFu, false},     // position + n does not wrap
        {"past", kSector - 8, 8, true},   // the part inside the host works
        {"past", kSector - 8, 9, false},  // past the host end
        {"past", 2 * kSector, 1, false},  {"beyond", 0, 1, false}, {"tail", kSector + 99, 1, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.name << " " << k.position << "+" << k.n);
        std::vector<uint8_t> buf(k.n <= 1u << 20 ? k.n : 16);
        PFileCursor r, w;
        ASSERT_TRUE(r.open(*disk, k.name, PFileCursor::ModeRead));
        ASSERT_TRUE(w.open(*disk, k.name, PFileCursor::ModeWrite));
        if (k.position > 0) {
            ASSERT_TRUE(r.seek(k.position) && w.seek(k.position));
        }
        EXPECT_EQ(r.read(buf.data(), k.n), k.ok);
        EXPECT_EQ(w.write(buf.data(), k.n), k.ok);
        for (PFileCursor* c : {&r, &w}) {
            EXPECT_EQ(c->lastError(), k.ok ? PFileCursor::ErrNone : PFileCursor::ErrIo);
            EXPECT_EQ(c->position(), k.ok ? k.position + k.n : k.position);
        }
        EXPECT_TRUE(w.close());
        EXPECT_TRUE(r.close());
        EXPECT_EQ(host->bytes.size(), 8u * kSector); // never grown
    }
}

TEST_F(FileWindow, PartialLastSectorStaysInsideItsWindow) {
    // "tail" covers host bytes [6S+1000, 7S+1100): its second sector is 100 bytes long. Writing there
    // must not touch the bytes after the window.
    const auto original = host->bytes;
    PFileCursor w;
    ASSERT_TRUE(w.open(*disk, "tail", PFileCursor::ModeWrite));
    const uint8_t data[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    ASSERT_TRUE(w.seek(kSector + 10));
    ASSERT_TRUE(w.write(data, 4));
    ASSERT_TRUE(w.close());
    const size_t windowEnd = 6 * kSector + 1000 + kSector + 100;
    EXPECT_EQ(0, std::memcmp(host->bytes.data() + 6 * kSector + 1000 + kSector + 10, data, 4));
    EXPECT_TRUE(std::equal(host->bytes.begin() + windowEnd, host->bytes.end(), original.begin() + windowEnd));
    for (const HostCall& c : host->calls)
        EXPECT_LE(c.offset + c.n, windowEnd);
}

TEST_F(FileWindow, ReadOnlyCursorCannotWrite) {
    PFileCursor r;
    ASSERT_TRUE(r.open(*disk, "a", PFileCursor::ModeRead));
    uint8_t b[4] = {};
    ASSERT_TRUE(r.read(b, 4));
    ASSERT_TRUE(r.seek(0));
    EXPECT_FALSE(r.write(b, 4));
    EXPECT_EQ(r.lastError(), PFileCursor::ErrIo);
    EXPECT_EQ(host->writes(), 0u);
}

TEST_F(FileWindow, FailedWriteBackIsStickyUntilTheWindowIsReleased) {
    PFileCursor w;
    ASSERT_TRUE(w.open(*disk, "a", PFileCursor::ModeWrite));
    const uint8_t data[4] = {9, 9, 9, 9};
    ASSERT_TRUE(w.write(data, 4));
    host->failFrom = host->transfers; // every later transfer fails
    EXPECT_FALSE(w.flush());
    EXPECT_EQ(w.lastError(), PFileCursor::ErrIo);
    host->failFrom = -1;
    // The host works again, but the data is lost: nothing may report success now.
    EXPECT_FALSE(w.flush());
    EXPECT_FALSE(w.close());
    EXPECT_EQ(w.lastError(), PFileCursor::ErrIo);
    // A new window of the same name starts clean.
    ASSERT_TRUE(w.open(*disk, "a", PFileCursor::ModeWrite));
    EXPECT_TRUE(w.write(data, 4));
    EXPECT_TRUE(w.close());
    EXPECT_EQ(0, std::memcmp(host->bytes.data(), data, 4));
}

TEST_F(FileWindow, ClosingTheLastWriterWritesBackAndReleasesEvenOnFailure) {
    PFileCursor w;
    ASSERT_TRUE(w.open(*disk, "b", PFileCursor::ModeWrite));
    const uint8_t data[3] = {4, 5, 6};
    ASSERT_TRUE(w.write(data, 3));
    host->failFrom = host->transfers;
    EXPECT_FALSE(w.close());
    EXPECT_EQ(w.lastError(), PFileCursor::ErrIo);
    EXPECT_FALSE(w.isOpen());
    EXPECT_EQ(disk->fileManager().openCount(), 0u);
}

TEST_F(FileWindow, FreshWriteSectorHoldsNoBytesOfAnotherWindow) {
    // Fill a pooled sector with window a's bytes, give it back, then begin a sector of window b with a
    // no-pre-read write: the rest of b's sector must be zeros, not a's bytes.
    {
        PFileCursor r;
        ASSERT_TRUE(r.open(*disk, "a", PFileCursor::ModeRead | PFileCursor::ModeWrite));
        uint8_t b[16];
        ASSERT_TRUE(r.read(b, 16));
        ASSERT_TRUE(r.seek(kSector));
        ASSERT_TRUE(r.write(b, 16));
        ASSERT_TRUE(r.close());
    }
    PFileCursor w;
    ASSERT_TRUE(w.open(*disk, "b", PFileCursor::ModeWrite));
    const uint8_t data[2] = {0xEE, 0xEF};
    ASSERT_TRUE(w.write(data, 2, PFileCursor::kNoPreRead));
    ASSERT_TRUE(w.close());
    const uint8_t* sector = host->bytes.data() + 4 * kSector;
    EXPECT_EQ(sector[0], 0xEE);
    EXPECT_TRUE(std::all_of(sector + 2, sector + kSector, [](uint8_t v) { return v == 0; }));
}

TEST_F(FileWindow, SequentialRecordsTouchTheHostOncePerSector) {
    PFileCursor r;
    ASSERT_TRUE(r.open(*disk, "a", PFileCursor::ModeRead));
    uint8_t rec[32];
    for (uint32_t i = 0; i < 4 * kSector / 32; ++i)
        ASSERT_TRUE(r.read(rec, 32));
    EXPECT_EQ(host->reads(), 4u);
    for (const HostCall& c : host->calls)
        EXPECT_EQ(c.n, kSector);
    EXPECT_EQ(0, std::memcmp(rec, host->bytes.data() + 4 * kSector - 32, 32));
}

// Several readers at distant places of one window, as chains of one index are walked side by side.
struct ReadSlots : ::testing::Test {
    static constexpr uint32_t kSmall = 512;
    static constexpr uint32_t kSectors = 64;
    PFilePool pool{2, 2, 2, kSmall};
    std::shared_ptr<HostState> host = std::make_shared<HostState>();
    std::unique_ptr<TableDisk> disk;

    void SetUp() override {
        host->bytes = patternBytes(kSectors * kSmall + 100);
        disk = std::make_unique<TableDisk>(host);
        disk->add("w", kSectors * kSmall, 100); // not on a host sector boundary
        ASSERT_TRUE(disk->open(true));
    }
    void TearDown() override {
        disk->close();
        EXPECT_TRUE(pool.allReturned());
    }
    // Reads n bytes at a window position and checks them against the host's bytes.
    void expectRead(PFileCursor& c, uint32_t position, uint32_t n, uint32_t flags = 0) {
        std::vector<uint8_t> got(n);
        ASSERT_TRUE(c.seek(position));
        ASSERT_TRUE(c.read(got.data(), n, flags));
        EXPECT_EQ(0, std::memcmp(got.data(), host->bytes.data() + 100 + position, n)) << "at " << position;
    }
    size_t heldSectors() const { return pool.sectorCount() - pool.freeSectors(); }
};

TEST_F(ReadSlots, InterleavedForwardReadersReadEachSectorOnce) {
    // Each reader steps through 40-byte records (some straddling a sector edge) from its own place;
    // the readers take turns record by record.
    constexpr uint32_t kRecord = 40;
    constexpr uint32_t kSteps = 3 * kSmall / kRecord;
    for (uint32_t places = 1; places <= static_cast<uint32_t>(PFile::kReadSlots); ++places) {
        SCOPED_TRACE(::testing::Message() << places << " places");
        std::vector<PFileCursor> readers(places);
        std::vector<uint32_t> start(places);
        for (uint32_t i = 0; i < places; ++i) {
            ASSERT_TRUE(readers[i].open(*disk, "w", PFileCursor::ModeRead));
            start[i] = (i * 13 + 2) * kSmall + 7 * i;
        }
        host->calls.clear();
        for (uint32_t step = 0; step < kSteps; ++step)
            for (uint32_t i = 0; i < places; ++i)
                expectRead(readers[i], start[i] + step * kRecord, kRecord);
        // Every sector touched was read from the host once, whole.
        size_t touched = 0;
        for (uint32_t i = 0; i < places; ++i)
            touched += (start[i] + kSteps * kRecord - 1) / kSmall - start[i] / kSmall + 1;
        EXPECT_EQ(host->reads(), touched);
        for (const HostCall& c : host->calls)
            EXPECT_EQ(c.n, kSmall);
        // A reader moving forward reuses its own slot: one sector per place, never more than the slots.
        EXPECT_EQ(heldSectors(), places);
        for (PFileCursor& r : readers)
            ASSERT_TRUE(r.close());
        EXPECT_EQ(heldSectors(), 0u);
    }
}

TEST_F(ReadSlots, LeastRecentlyUsedPlaceIsReplaced) {
    // Distant sectors read one at a time: A B C D fill the slots, A is used again, so E replaces B;
    // after A C D E are used in that order, A is the oldest and B replaces it.
    PFileCursor r;
    ASSERT_TRUE(r.open(*disk, "w", PFileCursor::ModeRead));
    const uint32_t A = 0, B = 10, C = 20, D = 30, E = 40;
    struct Step {
        uint32_t sector;
        bool loads;
    } steps[] = {{A, true},  {B, true},  {C, true},  {D, true},  {A, false}, {E, true},
                 {A, false}, {C, false}, {D, false}, {E, false}, {B, true},  {A, true}};
    static_assert(PFile::kReadSlots == 4);
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "sector " << s.sector);
        const size_t before = host->reads();
        expectRead(r, s.sector * kSmall + 5, 16);
        EXPECT_EQ(host->reads() - before, s.loads ? 1u : 0u);
    }
    EXPECT_EQ(heldSectors(), static_cast<size_t>(PFile::kReadSlots));
}

TEST_F(ReadSlots, LongForwardWalkKeepsTheOtherPlaces) {
    // Three readers hold their places while a fourth walks far forward in large pieces.
    PFileCursor held[3], walker;
    const uint32_t places[3] = {3, 30, 60};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(held[i].open(*disk, "w", PFileCursor::ModeRead));
        expectRead(held[i], places[i] * kSmall + 1, 8);
    }
    ASSERT_TRUE(walker.open(*disk, "w", PFileCursor::ModeRead));
    for (uint32_t p = 5 * kSmall + 3; p + 700 < 28 * kSmall; p += 700)
        expectRead(walker, p, 700);
    const size_t before = host->reads();
    for (int i = 0; i < 3; ++i)
        expectRead(held[i], places[i] * kSmall + 9, 8);
    EXPECT_EQ(host->reads(), before);
}

TEST_F(ReadSlots, WritesReachEverySlotThatHoldsTheSector) {
    // All slots hold a sector, then each is written: through the writer's write cache, or straight
    // through the window (no write cache). Readers see the new bytes at once, the host after the flush.
    const uint32_t sectors[4] = {1, 17, 33, 49};
    static_assert(std::size(sectors) == PFile::kReadSlots);
    for (bool writeCache : {true, false}) {
        SCOPED_TRACE(writeCache ? "write cache" : "write through");
        host->bytes = patternBytes(kSectors * kSmall + 100);
        PFileCursor r, w;
        ASSERT_TRUE(r.open(*disk, "w", PFileCursor::ModeRead));
        if (writeCache) {
            ASSERT_TRUE(w.open(*disk, "w", PFileCursor::ModeWrite));
        }
        for (uint32_t s : sectors)
            expectRead(r, s * kSmall, kSmall);
        std::vector<uint8_t> expected = host->bytes;
        for (uint32_t i = 0; i < 4; ++i) {
            // One piece inside a sector, one across its end into the next (not held).
            const uint32_t positions[2] = {sectors[i] * kSmall + 20, (sectors[i] + 1) * kSmall - 6};
            for (uint32_t k = 0; k < 2; ++k) {
                const auto data = patternBytes(12, static_cast<uint8_t>(50 + 2 * i + k));
                if (writeCache) {
                    ASSERT_TRUE(w.seek(positions[k]));
                    ASSERT_TRUE(w.write(data.data(), 12));
                } else {
                    ASSERT_TRUE(r.window()->write(data.data(), positions[k], 12, 0));
                }
                std::memcpy(expected.data() + 100 + positions[k], data.data(), 12);
            }
        }
        // Reads from every slot, cached and direct, see what was written.
        for (uint32_t flags : {0u, PFileCursor::kDirect}) {
            for (uint32_t s : sectors) {
                std::vector<uint8_t> got(2 * kSmall);
                ASSERT_TRUE(r.seek(s * kSmall));
                ASSERT_TRUE(r.read(got.data(), 2 * kSmall, flags));
                EXPECT_EQ(0, std::memcmp(got.data(), expected.data() + 100 + s * kSmall, 2 * kSmall)) << s;
            }
        }
        if (writeCache) {
            ASSERT_TRUE(w.close());
        }
        EXPECT_EQ(host->bytes, expected);
        // And after the writer is gone, from the slots again.
        for (uint32_t s : sectors) {
            std::vector<uint8_t> got(kSmall);
            ASSERT_TRUE(r.seek(s * kSmall));
            ASSERT_TRUE(r.read(got.data(), kSmall));
            EXPECT_EQ(0, std::memcmp(got.data(), expected.data() + 100 + s * kSmall, kSmall)) << s;
        }
        ASSERT_TRUE(r.close());
    }
}

TEST_F(ReadSlots, FailedLoadLeavesTheOtherSlotsAndIsRetried) {
    for (bool shorten : {false, true}) {
        SCOPED_TRACE(shorten ? "short" : "fail");
        PFileCursor r;
        ASSERT_TRUE(r.open(*disk, "w", PFileCursor::ModeRead));
        for (uint32_t s : {2u, 12u, 22u})
            expectRead(r, s * kSmall + 3, 10);
        host->failAt = host->transfers;
        host->shorten = shorten;
        uint8_t buf[10];
        ASSERT_TRUE(r.seek(32 * kSmall + 3));
        EXPECT_FALSE(r.read(buf, 10));
        EXPECT_EQ(r.lastError(), PFileCursor::ErrIo);
        EXPECT_EQ(r.position(), 32 * kSmall + 3);
        host->failAt = -1;
        const size_t before = host->reads();
        for (uint32_t s : {2u, 12u, 22u})
            expectRead(r, s * kSmall + 3, 10);
        EXPECT_EQ(host->reads(), before);
        expectRead(r, 32 * kSmall + 3, 10); // the failed slot holds nothing: read again
        EXPECT_EQ(host->reads(), before + 1);
        ASSERT_TRUE(r.close());
    }
}

TEST(FilePoolTest, GrowsWhenEmptyAndBuffersAreAligned) {
    PFilePool pool(1, 1, 1, 4096);
    EXPECT_EQ(&PFilePool::current(), &pool);
    auto* s1 = pool.takeSector();
    auto* s2 = pool.takeSector(); // beyond the preallocated one
    ASSERT_NE(s1, nullptr);
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s1->data()) % 512, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s2->data()) % 512, 0u);
    EXPECT_EQ(pool.sectorCount(), 2u);
    pool.giveSector(s1);
    pool.giveSector(s2);
    // Sectors come back first in, first out; windows last in, first out.
    EXPECT_EQ(pool.takeSector(), s1);
    pool.giveSector(s1);
    auto* f1 = pool.takePFile();
    auto* f2 = pool.takePFile();
    pool.givePFile(f1);
    pool.givePFile(f2);
    EXPECT_EQ(pool.takePFile(), f2);
    pool.givePFile(f2);
    EXPECT_TRUE(pool.allReturned());
    {
        PFilePool inner(1, 1, 1, 512);
        EXPECT_EQ(&PFilePool::current(), &inner);
    }
    EXPECT_EQ(&PFilePool::current(), &pool);
}

} // namespace
