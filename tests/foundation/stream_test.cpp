/*
 * Checks that a memory stream packs fields without gaps and refuses any operation that would pass
 * its end, that the base stream builds writeZeros() on write(), and that an exception keeps its
 * texts within fixed lengths. The bounds test is a table whose rows each get a fresh buffer, so a
 * refused call can be shown to have changed nothing.
 */
#include "foundation/Exception.h"
#include "foundation/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Vorel::Exception;
using Vorel::MemoryStream;
using Vorel::Stream;

TEST(MemoryStream, FieldsFollowWithoutGapsLittleEndian) {
    unsigned char buffer[12];
    // The fill makes untouched bytes visible. The calls advance 1 + 2 + 4 + 3 + 1 = 11 bytes, so
    // the last two stay 0xAA: one was skipped and one was never reached.
    std::memset(buffer, 0xAA, sizeof buffer);
    MemoryStream s(buffer, sizeof buffer);
    const std::uint8_t b = 0x11;
    const std::uint16_t w = 0x3322;
    const std::uint32_t d = 0x77665544;
    ASSERT_TRUE(s.write(&b, 1));
    ASSERT_TRUE(s.write(&w, 2));
    ASSERT_TRUE(s.write(&d, 4));
    ASSERT_TRUE(s.writeZeros(3));
    ASSERT_TRUE(s.skip(1));
    ASSERT_TRUE(s.writeZeros(0));
    EXPECT_EQ(s.position(), 11u);
    const unsigned char expected[12] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0, 0, 0, 0xAA, 0xAA};
    EXPECT_EQ(std::memcmp(buffer, expected, 12), 0);

    MemoryStream r(buffer, sizeof buffer);
    std::uint8_t b2 = 0;
    std::uint16_t w2 = 0;
    std::uint32_t d2 = 0;
    ASSERT_TRUE(r.read(&b2, 1) && r.read(&w2, 2) && r.read(&d2, 4));
    EXPECT_EQ(b2, b);
    EXPECT_EQ(w2, w);
    EXPECT_EQ(d2, d);
}

TEST(MemoryStream, RefusesToPassTheEnd) {
    // Each operation starts at the given position of an 8-byte buffer.
    enum Op { Read, Write, Zeros, Skip, Seek };
    struct Case {
        std::uint32_t start;
        Op op;
        std::uint32_t count;
        bool ok;
    };
    // For Seek the count is the target position, and the end itself, 8, is allowed. The huge
    // counts guard against a wrapping sum: 2 + 0xFFFFFFFF is 1 in 32 bits, so a check on position
    // plus count would let it through.
    const Case cases[] = {
        {0, Read, 8, true},
        {0, Read, 9, false},
        {4, Read, 4, true},
        {4, Read, 5, false},
        {8, Read, 0, true},
        {8, Read, 1, false},
        {5, Write, 3, true},
        {5, Write, 4, false},
        {1, Zeros, 7, true},
        {1, Zeros, 8, false},
        {7, Skip, 1, true},
        {7, Skip, 2, false},
        {3, Seek, 8, true},
        {3, Seek, 9, false},
        {2, Write, 0xFFFFFFFFu, false},
        {2, Skip, 0xFFFFFFFFu, false},
        {2, Zeros, 0xFFFFFFFEu, false},
        {0, Seek, 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        unsigned char buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        unsigned char scratch[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
        MemoryStream s(buffer, sizeof buffer);
        ASSERT_TRUE(s.seek(c.start));
        bool ok = false;
        switch (c.op) {
        case Read:
            ok = s.read(scratch, c.count);
            break;
        case Write:
            // The scratch array has only 16 bytes, so a huge count is cut to 16 here and the
            // result forced to false. The full count is tried further down on a second stream.
            ok = s.write(scratch, c.count > 16 ? 16 : c.count) && c.count <= 16;
            break;
        case Zeros:
            ok = s.writeZeros(c.count);
            break;
        case Skip:
            ok = s.skip(c.count);
            break;
        case Seek:
            ok = s.seek(c.count);
            break;
        }
        if (c.op == Write && c.count > 16) {
            // A huge count must be refused before anything is touched.
            MemoryStream again(buffer, sizeof buffer);
            ASSERT_TRUE(again.seek(c.start));
            unsigned char big[1] = {0};
            ok = again.write(big, c.count); // would overrun the source too if not refused first
            EXPECT_EQ(again.position(), c.start);
        }
        EXPECT_EQ(ok, c.ok) << "start " << c.start << " op " << c.op << " count " << c.count;
        // A refusal is all or nothing: neither the buffer nor the position may move, not even for
        // the part that would have fitted.
        if (!c.ok) {
            const unsigned char original[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            EXPECT_EQ(std::memcmp(buffer, original, 8), 0);
            EXPECT_EQ(s.position(), c.start);
        }
    }
}

namespace {

// A stream that accepts a given number of one-byte writes and records them.
class CountingStream : public Stream {
public:
    explicit CountingStream(int allowed) : allowed_(allowed) {}
    bool seek(std::uint32_t) override { return true; }
    bool skip(std::uint32_t) override { return true; }
    bool read(void*, std::uint32_t) override { return false; }
    bool write(const void* source, std::uint32_t count) override {
        // The allowance counts accepted calls, not bytes, and a refused call records nothing.
        if (allowed_ <= 0)
            return false;
        --allowed_;
        bytes.insert(bytes.end(), static_cast<const char*>(source), static_cast<const char*>(source) + count);
        return true;
    }
    std::vector<char> bytes;

private:
    int allowed_;
};

} // namespace

TEST(Stream, DefaultWriteZerosGoesThroughWrite) {
    CountingStream fine(10);
    EXPECT_TRUE(fine.writeZeros(0));
    EXPECT_TRUE(fine.writeZeros(4));
    EXPECT_EQ(fine.bytes, std::vector<char>(4, 0));
    // CountingStream does not override writeZeros(), so the base version runs. With two calls
    // allowed, five zeros fail after two bytes, which shows that it writes one byte per call,
    // stops at the first refusal and leaves the earlier bytes written.
    CountingStream failing(2);
    EXPECT_FALSE(failing.writeZeros(5));
    EXPECT_EQ(failing.bytes.size(), 2u);
}

TEST(Exception, TextsAreCutAndNullKeepsEarlierText) {
    const std::string forty(40, 'n');
    Exception e(forty.c_str(), 1000, "./storage/host/FileHandler.cpp", 77);
    EXPECT_EQ(std::string(e.name()), std::string(31, 'n'));
    EXPECT_STREQ(e.message(), "");
    EXPECT_STREQ(e.location(), "");
    EXPECT_STREQ(e.file(), "./storage/host/FileHandler.cpp");
    EXPECT_EQ(e.code(), 1000);
    EXPECT_EQ(e.line(), 77);

    // Null leaves a text as it was, here the name and the file, but the two numbers are replaced
    // every time, so the line becomes 0 although the file is kept.
    e.set(nullptr, "short read", "Vorel::FileHandler::read", 6, nullptr, 0);
    EXPECT_EQ(std::string(e.name()), std::string(31, 'n'));
    EXPECT_STREQ(e.message(), "short read");
    EXPECT_STREQ(e.location(), "Vorel::FileHandler::read");
    EXPECT_STREQ(e.file(), "./storage/host/FileHandler.cpp");
    EXPECT_EQ(e.code(), 6);
    EXPECT_EQ(e.line(), 0);

    // A shorter text replaces a longer one completely.
    e.set("FILE_IO_EXCEPTION", nullptr, nullptr, 1000, nullptr, 5);
    EXPECT_STREQ(e.name(), "FILE_IO_EXCEPTION");

    const Exception copy = e;
    EXPECT_STREQ(copy.name(), "FILE_IO_EXCEPTION");
    EXPECT_STREQ(copy.location(), "Vorel::FileHandler::read");
    EXPECT_EQ(copy.code(), 1000);
    EXPECT_EQ(copy.line(), 5);

    try {
        // The short constructor takes no file, which then reads as an empty string and not as
        // null.
        throw Exception("Player::searchFunc()", 2);
    } catch (const Exception& caught) {
        EXPECT_STREQ(caught.name(), "Player::searchFunc()");
        EXPECT_EQ(caught.code(), 2);
        EXPECT_STREQ(caught.file(), "");
    }
}
