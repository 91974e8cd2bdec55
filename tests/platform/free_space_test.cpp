// Free space for the exports: the caps and the system drive's reserve on a scripted query, and the
// real query against python3's os.statvfs.
#include "platform/FreeSpace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

using Vorel::freeSpaceForExport;
using Vorel::FreeSpaceQuery;

namespace {

FreeSpaceQuery scripted(std::optional<std::uint64_t> bytes, bool systemDrive) {
    FreeSpaceQuery q;
    q.availableBytes = [bytes](const std::string&) { return bytes; };
    q.onSystemDrive = [systemDrive](const std::string&) { return systemDrive; };
    return q;
}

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
    const std::string folder = "/tmp";
    FreeSpaceQuery q = FreeSpaceQuery::system();
    const std::optional<std::uint64_t> ours = q.availableBytes(folder);
    ASSERT_TRUE(ours.has_value());
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen("python3 -c \"import os; s=os.statvfs('/tmp'); print(s.f_bavail*s.f_frsize)\"", "r"), pclose);
    ASSERT_TRUE(pipe);
    unsigned long long theirs = 0;
    ASSERT_EQ(fscanf(pipe.get(), "%llu", &theirs), 1);
    // Other processes write meanwhile: allow a few MiB of drift.
    const long long diff = static_cast<long long>(*ours) - static_cast<long long>(theirs);
    EXPECT_LT(diff < 0 ? -diff : diff, 16ll << 20);
    EXPECT_FALSE(q.availableBytes("/no/such/folder").has_value());
    EXPECT_EQ(freeSpaceForExport("/no/such/folder"), 0u);
    EXPECT_TRUE(q.onSystemDrive("/"));
}

} // namespace
