// Picture buffers: reserved at two bytes a pixel, resident only where a picture was written.
#include "display/PictureBytes.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

using Vorel::PictureBytes;

namespace {

// Resident pages among those wholly inside [p, p + bytes).
std::size_t residentPages(const std::uint8_t* p, std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / page * page;
    if (end <= first)
        return 0;
    std::vector<unsigned char> flags((end - first) / page);
    if (mincore(reinterpret_cast<void*>(first), end - first, flags.data()) != 0)
        return static_cast<std::size_t>(-1);
    std::size_t n = 0;
    for (unsigned char f : flags)
        n += f & 1;
    return n;
}

// A D1 buffer of 704 x 576 x 2 bytes with a 4:2:0 picture written into it: the quarter after the picture
// takes no memory, and growing keeps what was written.
TEST(PictureBytes, OnlyTheWrittenPictureIsResident) {
    if (!Vorel::picturesAreMapped())
        GTEST_SKIP() << "the address sanitizer's builds keep pictures on the heap";
    const std::size_t reserved = 704u * 576 * 2, picture = 704u * 576 * 3 / 2;
    PictureBytes bytes;
    bytes.resize(reserved);
    std::memset(bytes.data(), 0x5A, picture);
    EXPECT_EQ(residentPages(bytes.data() + picture, reserved - picture), 0u);
    EXPECT_GT(residentPages(bytes.data(), picture), 0u);

    bytes.resize(2 * reserved);
    EXPECT_EQ(bytes[0], 0x5A);
    EXPECT_EQ(bytes[picture - 1], 0x5A);
    // The old buffer is copied whole; what the growth added is untouched.
    EXPECT_EQ(residentPages(bytes.data() + reserved + 4096, reserved - 4096), 0u);

    // Small buffers come from the heap and behave as any vector.
    PictureBytes small(64, 7);
    EXPECT_EQ(small[63], 7);
    small.swap(bytes);
    EXPECT_EQ(small.size(), 2 * reserved);
    EXPECT_EQ(bytes.size(), 64u);
}

} // namespace
