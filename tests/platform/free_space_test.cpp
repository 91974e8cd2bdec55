// Free space for the exports: the caps and the system drive's reserve on a scripted query, and the
// real query against python3's os.statvfs.
#include "platform/FreeSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

using Vorel::freeSpaceForExport;
using Vorel::FreeSpaceQuery;

namespace {

// Both callbacks ignore the path they are given and return fixed answers, so the cap arithmetic
// runs without a disk. The answers are captured by value because the callbacks outlive this call;
// nullopt plays a query that got no figure.
FreeSpaceQuery scripted(std::optional<std::uint64_t> bytes, bool systemDrive) {
    FreeSpaceQuery q;
    q.availableBytes = [bytes](const std::string&) { return bytes; };
    q.onSystemDrive = [systemDrive](const std::string&) { return systemDrive; };
    return q;
}

// The system drive holds back 104'857'600 bytes: one byte more leaves 1, and anything at or below
// the reserve gives 0, not a wrapped unsigned number. The 0x7FFFFFFF cap does not reach the last
// row: 4'294'967'295 less the reserve is expected as 4'190'109'695, while one more free byte gives
// 0x7FFFFFFF.
TEST(FreeSpace, CapsAndSystemDriveReserve) {
    struct Case {
        std::optional<std::uint64_t> bytes;
        bool systemDrive;
        std::uint32_t expected;
    } cases[] = {
        {std::nullopt, false, 0},
        {0, false, 0},
        {2'048'000, false, 2'048'000},
        {0x7FFFFFFFull, false, 0x7FFFFFFF},
        {0x80000000ull, false, 0x7FFFFFFF},
        {0xFFFFFFFFull, false, 0x7FFFFFFF},
        {0x100000000ull, false, 0x7FFFFFFF},
        {0x100000000ull, true, 0x7FFFFFFF},
        {104'857'599, true, 0},
        {104'857'600, true, 0},
        {104'857'601, true, 1},
        {0xFFFFFFFFull, true, 0xFFFFFFFFu - 104'857'600u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(freeSpaceForExport("/x", scripted(c.bytes, c.systemDrive)), c.expected)
            << (c.bytes ? std::to_string(*c.bytes) : "none") << " system " << c.systemDrive;
}

TEST(FreeSpace, RealQueryAgreesWithPython) {
    FreeSpaceQuery q = FreeSpaceQuery::system();
    // Other processes write meanwhile: python's figure must fall between two of ours taken around it,
    // in one of a few tries.
    bool agreed = false;
    std::string seen;
    for (int attempt = 0; attempt < 20 && !agreed; ++attempt) {
        const std::optional<std::uint64_t> before = q.availableBytes("/tmp");
        // The deleter closes the pipe even when an ASSERT below returns early.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(
            popen("python3 -c \"import os; s=os.statvfs('/tmp'); print(s.f_bavail*s.f_frsize)\"", "r"),
            pclose);
        ASSERT_TRUE(pipe);
        unsigned long long theirs = 0;
        ASSERT_EQ(fscanf(pipe.get(), "%llu", &theirs), 1);
        pipe.reset();
        const std::optional<std::uint64_t> after = q.availableBytes("/tmp");
        ASSERT_TRUE(before.has_value() && after.has_value());
        // Free space can move either way between the two readings, so the bounds are sorted first.
        const std::uint64_t low = std::min(*before, *after), high = std::max(*before, *after);
        agreed = theirs >= low && theirs <= high;
        seen = std::to_string(low) + ".." + std::to_string(high) + " vs " + std::to_string(theirs);
    }
    EXPECT_TRUE(agreed) << seen;
    EXPECT_FALSE(q.availableBytes("/no/such/folder").has_value());
    // With no query passed in, the missing figure comes out as 0.
    EXPECT_EQ(freeSpaceForExport("/no/such/folder"), 0u);
    EXPECT_TRUE(q.onSystemDrive("/"));
}

} // namespace
