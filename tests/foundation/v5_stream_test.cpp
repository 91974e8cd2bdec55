/*
 * Checks how V5MemoryStream grows, bounds its reads and writes, and serialises itself, both
 * straight into a V5Stream and through V5Archive. Each test builds its own streams, so no state
 * passes between tests. A stream is opened with init(), written, then moved back with seek()
 * before reading, because reads and writes share one position. Failing calls can go through
 * rangeThrown(), which turns the exception into a value whose limits are compared, before size,
 * capacity or position is checked for change.
 */
#include "foundation/v5/V5Archive.h"
#include "foundation/v5/V5Exception.h"
#include "foundation/v5/V5MemoryStream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>

using namespace Vorel;

namespace {

// The range of the V5RangeException that fn throws, or nothing.
template <class F>
std::optional<V5RangeException::Range> rangeThrown(F fn) {
    // Only V5RangeException is turned into a value; another exception type passes through and
    // fails the calling test.
    try {
        fn();
    } catch (const V5RangeException& e) {
        return e.range();
    }
    return std::nullopt;
}

} // namespace

TEST(V5MemoryStream, GrowthRules) {
    struct Case {
        uint32_t capacity;
        bool growable;
        uint32_t maximum;
        uint32_t written;
        uint32_t newCapacity; // 0: the write throws
        int rangeMax;
    };
    // The step is the capacity given to init(): 40 bytes with step 32 give (40 / 32 + 1) * 32 =
    // 64, and 64 bytes give 96. A maximum of 0 sets no limit. When a write is refused, the
    // reported upper bound is the reachable size less one: 36 - 1 = 35, 32 - 1 = 31, 0 - 1 = -1.
    const Case cases[] = {
        {32, true, 0, 32, 32, 0},  // fits: no growth
        {32, true, 0, 40, 64, 0},  // one step more than needed
        {32, true, 0, 64, 96, 0},  // a multiple of the step still gets a step more
        {32, true, 48, 40, 48, 0}, // the maximum caps the step
        {32, true, 36, 40, 0, 35}, // beyond the maximum
        {32, true, 40, 40, 40, 0}, // exactly the maximum
        {32, false, 0, 40, 0, 31}, // not growable
        {0, true, 0, 1, 0, -1},    // no growth step
    };
    for (const Case& c : cases) {
        V5MemoryStream m;
        m.init(c.capacity, c.growable, c.maximum);
        std::vector<uint8_t> bytes(c.written, 0xAB);
        const auto r = rangeThrown([&] { m.write(bytes.data(), c.written); });
        if (c.newCapacity == 0) {
            ASSERT_TRUE(r) << "written " << c.written << " into " << c.capacity;
            EXPECT_EQ(r->min, 0);
            EXPECT_EQ(r->max, c.rangeMax);
            EXPECT_EQ(r->value, static_cast<int>(c.written));
            // A refused write must leave the stream as it was, with neither a partial copy nor a
            // larger buffer.
            EXPECT_EQ(m.size(), 0u);
            EXPECT_EQ(m.capacity(), c.capacity);
        } else {
            EXPECT_FALSE(r);
            EXPECT_EQ(m.capacity(), c.newCapacity) << "written " << c.written << " into " << c.capacity;
            EXPECT_EQ(m.size(), c.written);
            EXPECT_EQ(m.tell(), c.written);
        }
    }
}

TEST(V5MemoryStream, GrowthKeepsTheDataAndZeroesGaps) {
    V5MemoryStream m;
    m.init(4, true, 0);
    m.write("abcd", 4);
    // Seeking past the end is allowed; the next write sets the size to 10 + 1 = 11, and bytes 4 to
    // 9 must read as zero.
    m.seek(10);
    m.write("z", 1);
    ASSERT_EQ(m.size(), 11u);
    EXPECT_EQ(std::memcmp(m.data(), "abcd\0\0\0\0\0\0z", 11), 0);
}

TEST(V5MemoryStream, AWriteThatPassesFourGiBThrowsWithoutAllocating) {
    V5MemoryStream m;
    m.init(16, true, 0);
    // 0xFFFFFFF0 + 18 is 0x100000002, which in 32 bits wraps to 2 and would seem to fit the 16
    // bytes.
    m.seek(0xFFFFFFF0u);
    const auto r = rangeThrown([&] { m.write("0123456789abcdefgh", 18); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value, INT_MAX); // the needed size is clamped into the int field
    EXPECT_EQ(m.capacity(), 16u);
    // Here the wrapped sum would be exactly 16, the present capacity, so a 32-bit check would let
    // the fill through.
    EXPECT_THROW(m.fill(0, 0x20), V5RangeException);
}

TEST(V5MemoryStream, ReadsStopAtTheWrittenSize) {
    V5MemoryStream m;
    m.init(64, true, 0);
    m.write("0123456789", 10);
    m.seek(8);
    char buf[8] = {};
    m.read(buf, 2);
    EXPECT_EQ(std::string(buf, 2), "89");

    struct Case {
        uint32_t position, count;
        int value;
    };
    const Case cases[] = {
        {8, 3, 11},                // inside the capacity, past the data
        {10, 1, 11},               // at the end
        {0xFFFFFFFFu, 2, INT_MAX}, // position + count would wrap to 1
        {0, 0xFFFFFFFFu, INT_MAX},
    };
    for (const Case& c : cases) {
        m.seek(c.position);
        // buf holds 8 bytes, so the bounds check has to come before any copying; the last case
        // asks for almost 4 GiB.
        const auto r = rangeThrown([&] { m.read(buf, c.count); });
        ASSERT_TRUE(r) << c.position << "+" << c.count;
        EXPECT_EQ(r->max, 9);
        EXPECT_EQ(r->value, c.value);
        EXPECT_EQ(m.tell(), c.position);
    }
    // Reading nothing at the very end is legal, while reading one byte there throws.
    m.seek(10);
    m.read(buf, 0);
    V5MemoryStream empty;
    EXPECT_THROW(empty.read(buf, 1), V5RangeException);
}

TEST(V5MemoryStream, FillAdvanceAndReset) {
    V5MemoryStream m;
    m.init(8, true, 0);
    m.fill(0x5A, 12);
    EXPECT_EQ(m.size(), 12u);
    EXPECT_EQ(m.capacity(), 16u);
    EXPECT_EQ(m.data()[11], 0x5A);
    m.seek(4);
    // advance() moves the position without writing, so the size stays 12.
    m.advance(2);
    EXPECT_EQ(m.tell(), 6u);
    EXPECT_EQ(m.size(), 12u);
    m.reset();
    EXPECT_EQ(m.size(), 0u);
    EXPECT_EQ(m.tell(), 0u);
    EXPECT_TRUE(m.isOpen());
    EXPECT_FALSE(V5MemoryStream().isOpen());
}

TEST(V5MemoryStream, IntegerHelpersAreLittleEndian) {
    V5MemoryStream m;
    m.init(8, true, 0);
    // The values are chosen so that low-byte-first storage yields the bytes 1 to 7 in order.
    m.writeU8(0x01);
    m.writeU16(0x0302);
    m.writeU32(0x07060504);
    const uint8_t expected[] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(m.size(), 7u);
    EXPECT_EQ(std::memcmp(m.data(), expected, 7), 0);
    m.seek(0);
    EXPECT_EQ(m.readU8(), 1);
    EXPECT_EQ(m.readU16(), 0x0302);
    EXPECT_EQ(m.readU32(), 0x07060504u);
}

TEST(V5MemoryStream, StreamFormRoundTrip) {
    V5MemoryStream source;
    source.init(4, true, 0);
    source.write("payload", 7);
    V5MemoryStream out;
    out.init(4, true, 0);
    // This form writes a 4-byte length before the data: 4 + 7 = 11 bytes.
    source.write(static_cast<V5Stream&>(out));
    ASSERT_EQ(out.size(), 11u);
    EXPECT_EQ(std::memcmp(out.data(), "\x07\0\0\0payload", 11), 0);
    out.seek(0);
    // The target needs no init(): reading the stream form opens it and leaves its position at 0.
    V5MemoryStream back;
    back.read(static_cast<V5Stream&>(out));
    EXPECT_EQ(back.size(), 7u);
    EXPECT_EQ(back.tell(), 0u);
    EXPECT_EQ(std::memcmp(back.data(), "payload", 7), 0);
}

TEST(V5MemoryStream, ALengthLargerThanTheDataIsRefusedBeforeAllocating) {
    // Seven bytes follow the length field, so 8 is the smallest bad length. It would still fit the
    // 12 bytes of capacity left, which shows that the written size is the limit.
    for (uint32_t length : {8u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        V5MemoryStream in;
        in.init(16, true, 0);
        in.writeU32(length);
        in.write("1234567", 7);
        in.seek(0);
        V5MemoryStream target;
        const auto r = rangeThrown([&] { target.read(static_cast<V5Stream&>(in)); });
        ASSERT_TRUE(r) << length;
        EXPECT_EQ(r->max, 7);
        EXPECT_FALSE(target.isOpen());
    }
}

TEST(V5MemoryStream, ArchiveRoundTrip) {
    V5MemoryStream source;
    source.init(4, true, 0);
    source.write("archived", 8);
    V5MemoryStream a;
    a.init(32, true, 0);
    V5Archive archive(a);
    archive.putObject(1, source);
    V5MemoryStream back;
    // A second archive over the same stream finds the object without a seek by the caller.
    ASSERT_TRUE(V5Archive(a).getObject(1, back));
    EXPECT_EQ(back.size(), 8u);
    EXPECT_EQ(std::memcmp(back.data(), "archived", 8), 0);
}
