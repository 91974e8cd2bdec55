// Windows, sectors and cursors over an in-memory host that logs every transfer.

#include "storage/CacheSector.h"
#include "storage/PFile.h"
#include "storage/PFileCursor.h"
#include "storage/PFilePool.h"
#include "support/HostFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Vorel;
using namespace Vorel::test;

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
