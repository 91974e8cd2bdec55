// Random and fault-injected use of one window, checked against a plain byte array.

#include "storage/host/PFileCursor.h"
#include "storage/host/PFilePool.h"
#include "testkit/TableDisk.h"
#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

// Two readers and one writer on one window doing random reads, writes, flushes, seeks and reopenings
// near sector edges. Every read must return what the model holds; after the writer closes, the host
// holds the model inside the window and its original bytes outside.
void runModel(uint32_t sectorSize, uint32_t seed, uint32_t windowSectors = 5) {
    PFilePool pool(2, 2, 2, sectorSize);
    auto host = std::make_shared<HostState>();
    const uint32_t windowBase = sectorSize + 7; // windows need not start on a host sector
    const uint32_t windowSize = windowSectors * sectorSize + 13;
    host->bytes = patternBytes(windowBase + windowSize + sectorSize, 3);
    const std::vector<uint8_t> original = host->bytes;
    std::vector<uint8_t> model(original.begin() + windowBase, original.begin() + windowBase + windowSize);

    TableDisk disk(host);
    disk.add("w", windowSize, windowBase);
    ASSERT_TRUE(disk.open(true));
    PFileCursor cursors[3];
    const uint32_t modes[3] = {PFileCursor::ModeRead, PFileCursor::ModeRead,
                               PFileCursor::ModeWrite | PFileCursor::ModeRead};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(cursors[i].open(disk, "w", modes[i]));

    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    auto nearEdge = [&]() -> uint32_t {
        if (pick(3) == 0)
            return pick(windowSize);
        const uint32_t edge = pick(windowSize / sectorSize + 1) * sectorSize;
        const int64_t p = int64_t{edge} + int64_t(pick(9)) - 4;
        return static_cast<uint32_t>(std::clamp<int64_t>(p, 0, windowSize - 1));
    };
    std::vector<uint8_t> buf(3 * sectorSize);
    for (int step = 0; step < 4000; ++step) {
        const int who = static_cast<int>(pick(3));
        PFileCursor& c = cursors[who];
        const uint32_t op = pick(10);
        SCOPED_TRACE(::testing::Message() << "step " << step << " cursor " << who << " op " << op);
        if (op <= 3) { // read
            const uint32_t n = pick(2) == 0 ? pick(8) + 1 : pick(2 * sectorSize + 1);
            const uint32_t pos = c.position();
            const bool fits = uint64_t{pos} + n <= windowSize;
            ASSERT_EQ(c.read(buf.data(), n, pick(4) == 0 ? PFileCursor::kDirect : 0), fits);
            if (fits) {
                ASSERT_EQ(0, std::memcmp(buf.data(), model.data() + pos, n));
            } else {
                ASSERT_EQ(c.position(), pos);
            }
        } else if (op <= 6 && who == 2) { // write
            const uint32_t n = pick(2) == 0 ? pick(8) + 1 : pick(2 * sectorSize + 1);
            const uint32_t pos = c.position();
            for (uint32_t i = 0; i < n; ++i)
                buf[i] = static_cast<uint8_t>(rng());
            const bool fits = uint64_t{pos} + n <= windowSize;
            ASSERT_EQ(c.write(buf.data(), n), fits);
            if (fits)
                std::memcpy(model.data() + pos, buf.data(), n);
        } else if (op == 7) {
            ASSERT_TRUE(c.flush() || who != 2);
        } else if (op == 8) {
            ASSERT_TRUE(c.close());
            ASSERT_TRUE(c.open(disk, "w", modes[who]));
        } else {
            ASSERT_TRUE(c.seek(nearEdge()));
        }
    }
    for (auto& c : cursors)
        ASSERT_TRUE(c.close());
    EXPECT_TRUE(std::equal(model.begin(), model.end(), host->bytes.begin() + windowBase));
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + windowBase, host->bytes.begin()));
    EXPECT_TRUE(std::equal(original.begin() + windowBase + windowSize, original.end(),
                           host->bytes.begin() + windowBase + windowSize));
    disk.close();
    EXPECT_TRUE(pool.allReturned());
}

TEST(FileWindowModel, RandomUseMatchesAByteArray) {
    // Small windows keep every sector cached; large ones make the read slots replace each other.
    struct Case {
        uint32_t sectorSize, windowSectors, seed;
    } cases[] = {{16, 5, 1016}, {512, 5, 1512}, {16384, 5, 17384}, {16, 40, 2016}, {512, 12, 2512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sectorSize << " x " << c.windowSectors);
        runModel(c.sectorSize, c.seed, c.windowSectors);
    }
}

// A fixed script of window use, run once for every host call k made to fail (or to come up short).
// Whatever fails, the failing operation reports error 6 without moving the position, and data that did
// not reach the host is always reported by some false result.
TEST(FileWindowFaults, EveryFailedHostCallIsReported) {
    constexpr uint32_t kSector = 64;
    PFilePool pool(2, 2, 2, kSector);
    for (bool shorten : {false, true}) {
        for (long k = 0;; ++k) {
            SCOPED_TRACE(::testing::Message() << "call " << k << (shorten ? " short" : " fail"));
            auto host = std::make_shared<HostState>();
            host->bytes = patternBytes(8 * kSector);
            host->failAt = k;
            host->shorten = shorten;
            std::vector<uint8_t> expected = host->bytes;
            TableDisk disk(host);
            disk.add("w", 6 * kSector, kSector / 2);
            ASSERT_TRUE(disk.open(true));

            bool reported = false;
            auto check = [&](PFileCursor& c, bool ok, uint32_t before) {
                if (!ok) {
                    reported = true;
                    EXPECT_EQ(c.lastError(), PFileCursor::ErrIo);
                    EXPECT_EQ(c.position(), before);
                }
            };
            PFileCursor w, r;
            ASSERT_TRUE(w.open(disk, "w", PFileCursor::ModeWrite | PFileCursor::ModeRead));
            ASSERT_TRUE(r.open(disk, "w", PFileCursor::ModeRead));
            const auto data = patternBytes(6 * kSector, 101);
            struct Op {
                char kind; // r read, w write, f flush, s seek
                uint32_t arg;
                uint32_t n;
            } script[] = {{'s', 10, 0},
                          {'w', 0, 100},
                          {'r', 0, 30},
                          {'s', 2 * kSector - 2, 0},
                          {'w', 100, 2 * kSector},
                          {'f', 0, 0},
                          {'s', 0, 0},
                          {'r', 0, 4 * kSector},
                          {'s', 5 * kSector, 0},
                          {'w', 50, 40},
                          {'s', kSector, 0},
                          {'w', 90, kSector},
                          {'s', 3, 0},
                          {'r', 0, kSector}};
            std::vector<uint8_t> got(4 * kSector);
            for (const Op& op : script) {
                for (PFileCursor* c : {&w, &r}) {
                    const uint32_t before = c->position();
                    if (op.kind == 's') {
                        ASSERT_TRUE(c->seek(op.arg));
                    } else if (op.kind == 'r') {
                        check(*c, c->read(got.data(), op.n), before);
                    } else if (op.kind == 'f' && c == &w) {
                        check(*c, c->flush(), before);
                    } else if (op.kind == 'w' && c == &w) {
                        std::memcpy(expected.data() + kSector / 2 + before, data.data() + op.arg, op.n);
                        check(*c, c->write(data.data() + op.arg, op.n), before);
                    }
                }
            }
            const bool closedW = w.close();
            const bool closedR = r.close();
            EXPECT_TRUE(closedR);
            if (!closedW) {
                reported = true;
                EXPECT_EQ(w.lastError(), PFileCursor::ErrIo);
            }
            if (host->bytes != expected) {
                EXPECT_TRUE(reported) << "lost data reported as success";
            }
            disk.close();
            EXPECT_TRUE(pool.allReturned());
            if (host->transfers <= k)
                break; // the script made fewer calls than k: every call has been tried
        }
    }
}

} // namespace
