/*
 * Checks the arithmetic behind showing a picture: where it lands in its cell, and which buffer
 * size, payload start and trimmed area the decoding step works from. Expected results are written
 * out as numbers, except in one sweep over extreme sizes that asserts containment alone.
 * Rectangles are half-open, so right minus left is the width. The tests share no state and can run
 * in any order.
 */
#include "display/CellFit.h"
#include "display/DecodeStep.h"
#include "media/frame/RecorderFrameHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Vorel {
namespace {

TEST(CellFit, AspectModes) {
    struct Case {
        int w, h;
        Rect cell;
        int mode;
        bool raw;
        Rect expected;
    } cases[] = {
        // A field picture at actual size is shown at double height, centred.
        {704, 240, {0, 0, 800, 600}, 1, false, {48, 60, 752, 540}},
        // Too large for the cell: fitted to it.
        {704, 240, {0, 0, 640, 480}, 1, false, {0, 22, 640, 458}},
        // raw keeps the decoded height.
        {704, 240, {0, 0, 800, 600}, 1, true, {48, 180, 752, 420}},
        {352, 288, {0, 0, 800, 600}, 0, false, {312, 228, 488, 372}},
        {352, 288, {0, 0, 800, 600}, 2, false, {48, 12, 752, 588}},
        {352, 288, {100, 100, 460, 400}, 5, false, {100, 103, 460, 397}},
        // Single precision: a 352-wide picture in a 452-wide area comes out 451 wide.
        {352, 100, {0, 0, 452, 400}, 5, true, {1, 136, 452, 264}},
        {0, 288, {0, 0, 800, 600}, 1, false, {}},
        {352, 0, {0, 0, 800, 600}, 5, false, {}},
        {352, 288, {0, 0, 0, 0}, 5, false, {}},
    };
    for (const Case& c : cases) {
        const Rect r = fitCellRect(c.w, c.h, c.cell, c.mode, c.raw);
        EXPECT_EQ(r, c.expected) << c.w << "x" << c.h << " mode " << c.mode << " got " << r.left << ","
                                 << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST(CellFit, ResultsStayInsideTheCell) {
    for (int aw : {1, 2, 3, 17, 640, 4096})
        for (int ah : {1, 5, 480, 4096})
            for (int pw : {1, 2, 351, 704, 65535})
                for (int ph : {1, 3, 240, 576, 65535})
                    for (int mode : {0, 1, 2, 3, 5}) {
                        // The cell starts at 7,9 rather than 0,0, so a result that forgot to add
                        // the cell's origin would fall outside it.
                        const Rect cell{7, 9, 7 + aw, 9 + ah};
                        const Rect r = fitCellRect(pw, ph, cell, mode, false);
                        // An empty result passes for any combination, so this sweep does not pin
                        // down when a picture vanishes.
                        if (!r.isEmpty()) {
                            ASSERT_EQ(r.intersected(cell), r) << aw << "x" << ah << " " << pw << "x" << ph;
                        }
                    }
}

TEST(CellFit, Draw3dRectEdges) {
    // The far corners decide the lengths: top stops at 49 and leaves pixel 49,20 to the right
    // edge, and left stops at 39 and leaves 10,39 to the bottom edge.
    const Rect3d p = draw3dRectParts(Rect{10, 20, 50, 40});
    EXPECT_EQ(p.top, (Rect{10, 20, 49, 21}));
    EXPECT_EQ(p.left, (Rect{10, 20, 11, 39}));
    EXPECT_EQ(p.right, (Rect{49, 20, 50, 40}));
    EXPECT_EQ(p.bottom, (Rect{10, 39, 50, 40}));
}

TEST(DecodeStep, BufferSizeIsBoundedAndWide) {
    EXPECT_EQ(decodeBufferBytes(352, 288), 352u * 288 * 2);
    EXPECT_EQ(decodeBufferBytes(0xFFFF, 0xFFFF), defaultPictureBytes);
    // One side of 0xFFFF is enough to get the default size.
    EXPECT_EQ(decodeBufferBytes(1920, 0xFFFF), defaultPictureBytes);
    // 0xFFFE counts as a real size, so each side is capped at 4096 before multiplying.
    EXPECT_EQ(decodeBufferBytes(0xFFFE, 0xFFFE), 4096u * 4096 * 2);
    EXPECT_EQ(decodeBufferBytes(-5, 100), 0u);
}

// Fields are written low byte first, and total must be at least 14 to hold the last one. The
// payload is expected at headerLength plus extra, so 24 and 8 give 32.
std::vector<std::uint8_t> headerFrame(std::uint16_t headerLength, std::uint16_t extra, std::size_t total) {
    std::vector<std::uint8_t> d(total, 0);
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        d[at] = v & 0xFF;
        d[at + 1] = v >> 8;
    };
    put16(0, 0x1D15);
    put16(2, 0xFFFF);
    put16(4, headerLength);
    put16(6, 0x0001);
    std::memcpy(d.data() + 8, "WEXA", 4);
    put16(12, extra);
    return d;
}

TEST(DecodeStep, PayloadOffset) {
    const auto plain = headerFrame(24, 8, 100);
    EXPECT_EQ(payloadOffset(plain.data(), plain.size()), 32);
    // 24 + 200 = 224 lies past the 100 bytes of the frame, hence -1 instead of an offset.
    const auto beyond = headerFrame(24, 200, 100);
    EXPECT_EQ(payloadOffset(beyond.data(), beyond.size()), -1);
    const std::uint8_t raw[] = {0, 0, 1, 0xB6, 5, 6};
    EXPECT_EQ(payloadOffset(raw, sizeof raw), 0);
    // An ML-JPEG field pair reaches the decoder whole.
    auto pair = headerFrame(24, 8, 100);
    pair[0] = 0x16;
    EXPECT_EQ(payloadOffset(pair.data(), pair.size()), 0);
}

TEST(DecodeStep, TrimKeepsWhatTheMarginsLeave) {
    Rect kept;
    ASSERT_TRUE(trimRect(1920, 1080, codec::CropRect{0, 4, 0, 4}, kept));
    EXPECT_EQ(kept, (Rect{0, 4, 1920, 1076}));
    // False covers both having no margins to trim and margins that leave nothing: 200 + 200
    // exceeds 352, and 144 + 144 uses up all 288 rows.
    EXPECT_FALSE(trimRect(352, 288, codec::CropRect{}, kept));
    EXPECT_FALSE(trimRect(352, 288, codec::CropRect{200, 0, 200, 0}, kept));
    EXPECT_FALSE(trimRect(352, 288, codec::CropRect{0, 144, 0, 144}, kept));
}

TEST(DecodeStep, MlJpegSizeCodes) {
    struct Case {
        int w, h, code;
    } cases[] = {{160, 120, 0},        {352, 240, 11}, {704, 576, 17}, {672, 448, 25},
                 {0xFFFF, 0xFFFF, 24}, {336, 224, 22}, {336, 256, 99}, {720, 480, 99}};
    // The call takes the height first, while the table lists the width first.
    for (const Case& c : cases)
        EXPECT_EQ(mlJpegSizeCode(c.h, c.w), c.code) << c.w << "x" << c.h;
}

} // namespace
} // namespace Vorel
