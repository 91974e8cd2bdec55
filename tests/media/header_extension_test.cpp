// Extension entries of version-0x100 headers and the cell masks they carry.
#include "media/frame/RecorderFrameHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Vorel::codec;

namespace {

// One extension entry to write. The announced length and the bytes really written are separate, so
// that an entry can claim more data than follows it.
struct Entry {
    uint8_t type;
    uint8_t entryHeaderLength;
    uint16_t dataLength;
    size_t actualBytes; // data bytes really written (may differ from the announced length)
    uint8_t fill;
};

// Builds a 32-byte header and puts the entries behind it. The count is written as given, whatever
// the number of entries, so the two can disagree.
std::vector<uint8_t> frameWith(const char* tag, int32_t count, const std::vector<Entry>& entries,
                               uint16_t version = 0x100) {
    std::vector<uint8_t> d(32, 0);
    d[0] = 0x15, d[1] = 0x1D, d[2] = 0xFF, d[3] = 0xFF;
    d[4] = 32; // entries start right after the header
    d[6] = uint8_t(version), d[7] = uint8_t(version >> 8);
    std::memcpy(&d[8], tag, 4);
    // Little-endian, through an unsigned value so that a negative count keeps its bit pattern: -3
    // becomes FD FF FF FF.
    for (int i = 0; i < 4; ++i)
        d[28 + i] = uint8_t(uint32_t(count) >> (8 * i));
    for (const auto& e : entries) {
        const size_t at = d.size();
        // room for the entry's own six header bytes even when it announces fewer
        d.resize(at + std::max<size_t>(6, e.entryHeaderLength + e.actualBytes), 0);
        d[at] = e.type;
        d[at + 3] = e.entryHeaderLength;
        d[at + 4] = uint8_t(e.dataLength), d[at + 5] = uint8_t(e.dataLength >> 8);
        // The data begins where the entry's announced header ends, not at a fixed 6: with a header
        // of 12 it starts at byte 12.
        std::memset(&d[at + e.entryHeaderLength], e.fill, e.actualBytes);
    }
    return d;
}

std::vector<CellMask> masksOf(const std::vector<uint8_t>& d) {
    std::vector<CellMask> masks;
    forEachCellMask(d.data(), d.size(), [&](const CellMask& m) { masks.push_back(m); });
    return masks;
}

TEST(HeaderExtension, WalkAndMasks) {
    // visited counts the entries walked, whatever their type; maskFills lists only the type 1
    // entries that yield a mask, and with the tag KASM there are none although one entry is
    // visited.
    struct Case {
        const char* name;
        const char* tag;
        int32_t count;
        std::vector<Entry> entries;
        int visited;
        std::vector<uint8_t> maskFills; // fill byte of every mask found
    } cases[] = {
        {"one mask", "UVOB", 1, {{1, 6, 150, 150, 0xAA}}, 1, {0xAA}},
        {"other types skipped",
         "UVOM",
         3,
         {{2, 8, 10, 10, 1}, {1, 6, 150, 150, 0x55}, {9, 6, 0, 0, 0}},
         3,
         {0x55}},
        {"count 0", "UVOB", 0, {{1, 6, 150, 150, 0xAA}}, 0, {}},
        {"negative count", "UVOB", -3, {{1, 6, 150, 150, 0xAA}}, 0, {}},
        {"count beyond entries", "UVOB", 1000, {{1, 6, 150, 150, 0x11}}, 1, {0x11}},
        {"entry header below 6", "UVOB", 2, {{1, 5, 150, 150, 0xAA}}, 0, {}},
        {"entry header 0", "UVOB", 5, {{1, 0, 0, 0, 0}}, 0, {}},
        {"entry past the data", "UVOB", 1, {{1, 6, 150, 100, 0xAA}}, 0, {}},
        {"two masks", "UVOB", 2, {{1, 6, 150, 150, 0x01}, {1, 12, 150, 150, 0x02}}, 2, {0x01, 0x02}},
        {"other tag", "KASM", 1, {{1, 6, 150, 150, 0xAA}}, 1, {}},
    };
    // In "entry past the data" the entry announces 6 + 150 = 156 bytes but only 106 exist, so it
    // is not visited. With count 1000 the walk ends at the end of the data, after one entry.
    for (const auto& c : cases) {
        const auto d = frameWith(c.tag, c.count, c.entries);
        RecorderFrameHeader h;
        // The header reads as valid in every case, broken entries included: those are left to the
        // walk.
        ASSERT_EQ(h.read(d.data(), d.size()), RecorderFrameHeader::Result::Valid) << c.name;
        EXPECT_EQ(walkExtensionEntries(h, d.data(), d.size(), [](const RecorderExtensionEntry&) {}),
                  c.visited)
            << c.name;
        const auto masks = masksOf(d);
        // Must stop the test on a mismatch, since the loop below indexes maskFills by mask number.
        ASSERT_EQ(masks.size(), c.maskFills.size()) << c.name;
        for (size_t i = 0; i < masks.size(); ++i)
            for (uint8_t b : masks[i])
                ASSERT_EQ(b, c.maskFills[i]) << c.name;
    }
}

// A mask entry announcing more than 150 bytes fills only the mask; a short one leaves the rest zero.
TEST(HeaderExtension, MaskCopyIsBounded) {
    // The first entry takes 406 bytes, so the second starts at 32 + 406 = 438. The walk has to
    // step by the announced length, not by the 150 bytes copied, to find it.
    auto d = frameWith("UVOB", 2, {{1, 6, 400, 400, 0xFF}, {1, 6, 20, 20, 0x0F}});
    const auto masks = masksOf(d);
    ASSERT_EQ(masks.size(), 2u);
    for (uint8_t b : masks[0])
        EXPECT_EQ(b, 0xFF);
    for (size_t i = 0; i < kCellMaskBytes; ++i)
        EXPECT_EQ(masks[1][i], i < 20 ? 0x0F : 0x00) << i;
}

// Only version 0x100 carries entries; a header cut before its entry count is damaged.
TEST(HeaderExtension, VersionAndLength) {
    auto d = frameWith("UVOB", 1, {{1, 6, 150, 150, 0xAA}}, 0x101);
    EXPECT_TRUE(masksOf(d).empty());
    // No entries, so the data is exactly the 32-byte header. The count fills bytes 28 to 31, and a
    // length of 31 cuts off its last byte.
    d = frameWith("UVOB", 1, {});
    RecorderFrameHeader h;
    EXPECT_EQ(h.read(d.data(), 31), RecorderFrameHeader::Result::Damaged);
    EXPECT_EQ(h.read(d.data(), 32), RecorderFrameHeader::Result::Valid);
    EXPECT_EQ(h.read(d.data(), 3), RecorderFrameHeader::Result::None);
    // The tag check takes a header that was never read: only its four tag bytes are set here.
    EXPECT_TRUE(isStandardCodecTag([] {
        RecorderFrameHeader x;
        std::memcpy(x.tag.data(), "Q264", 4);
        return x;
    }()));
}

} // namespace
