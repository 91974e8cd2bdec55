// Finding the image in sparse host files, with headers and signatures built by the python oracle.

#include "storage/host/PFilePool.h"
#include "storage/image/ZavroDisk.h"
#include "storage/reelcast/BankInfoScanner.h"
#include "storage/reelcast/ReelcastInfoSignature.h"
#include "support/ZavroOracle.h"
#include "testkit/TableDisk.h"
#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

// Both sizes are 64-bit, so products such as 5 * 1024 * MiB are worked out without wrapping at 4
// GiB.
constexpr uint64_t MiB = 1u << 20;
constexpr uint64_t KiB16 = 16384;

enum Kind { Good, WrongSignature, BadState };

struct Placed {
    uint64_t at;
    Kind kind;
};

// Lays out a host file of exactly size bytes: ftruncate sets the length and leaves holes, so even
// the 5 GiB case needs few real blocks. The headers must end within size, or pwrite would lengthen
// the file and change the case.
void makeSparse(const std::string& path, uint64_t size, const std::vector<Placed>& headers) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    for (const Placed& p : headers) {
        // Each header starts from a new copy of the oracle's bytes, so the damage done to one does
        // not carry over to the next.
        std::vector<uint8_t> bytes = zavroOracleBytes("scan_header");
        ASSERT_EQ(bytes.size(), 576u);
        if (p.kind == WrongSignature)
            bytes[64 + 500] ^= 1;
        // The bytes from 64 on stay as the oracle made them, so only a check of the state word can
        // turn this header down.
        if (p.kind == BadState)
            bytes[33] = 1;
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(p.at)), 576);
    }
    ::close(fd);
}

TEST(BankInfoScanner, SignatureBlockMatchesTheOracle) {
    uint8_t block[reelcastSignatureSize];
    makeReelcastInfoSignature(block);
    EXPECT_EQ(hexText(block), zavroOracleHex("signature"));
}

// Scans each host twice, with 16 KiB windows and with the default ones. A window must fit whole
// before the end of the file: at 3 * MiB + 16383 the header is there in full, but the tail is one
// byte short, so nothing is found.
TEST(BankInfoScanner, ProbesWholeMiBAndAFinalWindow) {
    struct Case {
        const char* what;
        uint64_t size;
        std::vector<Placed> headers;
        int64_t with16k; // expected offset, -1 for not found
        int64_t withMiB;
    } cases[] = {
        {"empty host", 0, {}, -1, -1},
        {"shorter than a window", KiB16 - 1, {}, -1, -1},
        {"one window", KiB16, {{0, Good}}, 0, -1},
        {"one MiB", MiB, {{0, Good}}, 0, 0},
        {"final partial MiB of one window", MiB + KiB16, {{MiB, Good}}, MiB, -1},
        {"final partial MiB short of a window", 3 * MiB + KiB16 - 1, {{3 * MiB, Good}}, -1, -1},
        {"final partial MiB", 3 * MiB + 20000, {{3 * MiB, Good}}, 3 * MiB, -1},
        {"not on a MiB", 3 * MiB, {{MiB + 512, Good}}, -1, -1},
        {"wrong signature passed over", 3 * MiB, {{MiB, WrongSignature}, {2 * MiB, Good}}, 2 * MiB, 2 * MiB},
        {"state word passed over", 3 * MiB, {{0, BadState}, {MiB, Good}}, MiB, MiB},
        {"only a wrong one", 3 * MiB, {{2 * MiB, WrongSignature}}, -1, -1},
        {"first of two", 3 * MiB, {{MiB, Good}, {2 * MiB, Good}}, MiB, MiB},
        {"past 4 GiB",
         5 * 1024 * MiB,
         {{4 * 1024 * MiB + MiB, Good}},
         4 * 1024 * MiB + MiB,
         4 * 1024 * MiB + MiB},
    };
    PFilePool pool;
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("host.exe").string();
        makeSparse(path, c.size, c.headers);
        for (bool small : {true, false}) {
            SCOPED_TRACE(small ? "16 KiB windows" : "1 MiB windows");
            ZavroDisk disk;
            disk.setPath(path);
            ASSERT_TRUE(disk.open(false));
            DeterminerForScan bySector(16384);
            // No case expects 12345, so a scan that reports success without setting the offset
            // fails the comparison below.
            uint64_t offset = 12345;
            const bool found = findBankInfoOffset(disk, offset, small ? &bySector : nullptr);
            const int64_t want = small ? c.with16k : c.withMiB;
            EXPECT_EQ(found, want >= 0);
            if (want >= 0) {
                EXPECT_EQ(offset, static_cast<uint64_t>(want));
            }
            // The scan must leave no determiner behind: bySector lives only for this pass, and a
            // pointer kept by the disk would dangle.
            EXPECT_EQ(disk.determiner(), nullptr);
            EXPECT_EQ(disk.fileManager().openCount(), 0u);
            disk.close();
        }
        std::filesystem::remove(path);
    }
    EXPECT_TRUE(pool.allReturned());
}

// The scan must also cope with a disk whose open failed: it returns false and leaves no determiner
// set.
TEST(BankInfoScanner, ClosedDiskFindsNothing) {
    ZavroDisk disk;
    disk.setPath("/nonexistent/host.exe");
    EXPECT_FALSE(disk.open(false));
    uint64_t offset = 0;
    EXPECT_FALSE(findBankInfoOffset(disk, offset));
    EXPECT_EQ(disk.determiner(), nullptr);
}

} // namespace
