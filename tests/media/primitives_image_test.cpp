// The image primitives' own contract: alignment, refusal of bad arguments before touching anything,
// saturation, in-place filtering and resizing of a sub-rectangle.
#include "media/picture/AlignedBuffer.h"
#include "media/picture/ColorPrimitives.h"
#include "media/picture/ImagePrimitives.h"

#include "MediaOpsTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Vorel;
using IP = ImagePrimitives;

// Exercises the memory, filter, arithmetic and resize primitives by calling them directly and
// comparing bytes. Expected pixels come from literals, from a second run of the same filter, or
// from plain scalar code written in the test, so the primitives' own way of working is not copied.
// Strides are mostly wider than the region, and the extra bytes hold known values that show a
// write outside it. Each test owns its buffers, so the tests can run in any order.
TEST(PrimitivesImage, AlignedBlocksAndRelease) {
    // 31, 32 and 33 sit around the 32-byte alignment, where a rounding mistake of one byte would
    // show.
    for (std::size_t n : {1u, 31u, 32u, 33u, 1000u, 829440u}) {
        std::uint8_t* p = IP::alignedAlloc(n);
        ASSERT_NE(nullptr, p) << n;
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % 32) << n;
        std::fill(p, p + n, 0xAB); // the whole count is usable
        IP::alignedFree(p);
    }
    EXPECT_EQ(nullptr, IP::alignedAlloc(0));
    // The largest size_t leaves no room for alignment padding: adding 32 would wrap round to 31
    // and yield a block far too small. The request must fail instead.
    EXPECT_EQ(nullptr, IP::alignedAlloc(~static_cast<std::size_t>(0)));
    IP::alignedFree(nullptr);

    AlignedBuffer a(100);
    ASSERT_FALSE(a.empty());
    a.data()[99] = 7;
    // The move hands the block over, so a becomes empty and b alone releases it. The byte written
    // through a is then read through b.
    AlignedBuffer b(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(7, b.data()[99]);
    EXPECT_EQ(100u, b.size());
    // Asking for zero bytes reports failure and also drops the block b was holding.
    EXPECT_FALSE(b.allocate(0));
    EXPECT_TRUE(b.empty());
}

TEST(PrimitivesImage, BadArgumentsAreRefusedUntouched) {
    std::vector<std::uint8_t> buf(64, 9), out(64, 9);
    const PrimSize s{4, 4}, zero{0, 4};
    struct Case {
        const char* what;
        int status;
        int expected;
    };
    // The calls run while this array is being built, so the loop below only compares stored
    // statuses. A step of 3 is too short for a row of 4 samples. The rectangle at x = 4 begins
    // just past the last column, 3, of the 4-wide source.
    const Case cases[] = {
        {"set null", IP::set8u(1, nullptr, 4), primNullPtrErr},
        {"set empty", IP::set8u(1, buf.data(), 0), primSizeErr},
        {"copy null", IP::copy8u(nullptr, buf.data(), 4), primNullPtrErr},
        {"region empty", IP::copy8uC1R(buf.data(), 8, out.data(), 8, zero), primSizeErr},
        {"region short step", IP::copy8uC1R(buf.data(), 3, out.data(), 8, s), primBadArgErr},
        {"add empty", IP::addC8uC1IR(5, buf.data(), 8, PrimSize{4, -1}), primSizeErr},
        {"sub null", IP::subC8uC1IR(5, nullptr, 8, s), primNullPtrErr},
        {"box null", IP::filterBox3x3(nullptr, 8, out.data(), 8, s), primNullPtrErr},
        {"sharpen empty", IP::filterSharpen3x3(buf.data() + 9, 8, out.data(), 8, zero), primSizeErr},
        {"resize factor",
         IP::resize8uC1R(buf.data(), s, 8, PrimRect{0, 0, 4, 4}, out.data(), 8, s, 0.0, 1.0, 1),
         primBadArgErr},
        {"resize mode",
         IP::resize8uC1R(buf.data(), s, 8, PrimRect{0, 0, 4, 4}, out.data(), 8, s, 1.0, 1.0, 7),
         primBadArgErr},
        {"resize outside",
         IP::resize8uC1R(buf.data(), s, 8, PrimRect{4, 0, 2, 2}, out.data(), 8, s, 1.0, 1.0, 1), primSizeErr},
        {"colour null chroma",
         ColorPrimitives::yuv420ToBgr24(buf.data(), 4, nullptr, buf.data(), 2, out.data(), 12, s,
                                        YuvForm::studio),
         primNullPtrErr},
        {"colour empty",
         ColorPrimitives::bgr24ToYuv420(buf.data(), 12, out.data(), 4, out.data(), out.data(), 2, zero),
         primSizeErr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.status) << c.what;
    // Both buffers began as all 9s, so a refused call that wrote another value before returning
    // its error shows up here.
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](std::uint8_t b) { return b == 9; }));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 9; }));
}

TEST(PrimitivesImage, FiltersInPlaceWithStrideMatchTwoPictureFiltering) {
    // A 20 x 12 region inside a 32-byte stride, filtered in place and into a second picture.
    const int step = 32, w = 20, h = 12;
    // Two extra rows, with the region starting at row 1, column 1, give the 3x3 filters a real
    // neighbour on every side. The first filtered sample is at byte 33.
    const auto src = mediaops::randomBytes(static_cast<std::size_t>(step) * (h + 2), 99);
    for (auto filter : {IP::filterBox3x3, IP::filterSharpen3x3}) {
        std::vector<std::uint8_t> out(src.size(), 0);
        ASSERT_EQ(primOk, filter(src.data() + step + 1, step, out.data() + step + 1, step, PrimSize{w, h}));
        // A new copy for each filter. In place, a row's result overwrites samples that the next
        // row still needs unfiltered, so the filter must keep the originals at hand to match out.
        auto same = src;
        ASSERT_EQ(primOk, filter(same.data() + step + 1, step, same.data() + step + 1, step, PrimSize{w, h}));
        for (int y = 0; y < h + 2; ++y)
            for (int x = 0; x < step; ++x) {
                const bool inside = y >= 1 && y <= h && x >= 1 && x <= w;
                const std::size_t i = static_cast<std::size_t>(y) * step + x;
                ASSERT_EQ(inside ? out[i] : src[i], same[i]) << y << "," << x;
                // Around the region the in-place picture keeps its source bytes, while the second
                // picture keeps the zeros it was filled with.
                if (!inside) {
                    ASSERT_EQ(0, out[i]);
                }
            }
    }
}

TEST(PrimitivesImage, SaturatingAddAndSubtractHonourTheRegion) {
    // Two rows of three samples with a step of 4. The 77 in the fourth column is padding and must
    // survive both calls.
    std::vector<std::uint8_t> plane = {250, 5, 100, 77, 0, 255, 128, 77};
    ASSERT_EQ(primOk, IP::addC8uC1IR(10, plane.data(), 4, PrimSize{3, 2}));
    EXPECT_EQ((std::vector<std::uint8_t>{255, 15, 110, 77, 10, 255, 138, 77}), plane);
    // Works on the saturated result, so clipping is not undone: 250 + 10 became 255 and now gives
    // 235, not 240. In the same row 15 - 20 stops at 0.
    ASSERT_EQ(primOk, IP::subC8uC1IR(20, plane.data(), 4, PrimSize{3, 2}));
    EXPECT_EQ((std::vector<std::uint8_t>{235, 0, 90, 77, 0, 235, 118, 77}), plane);
}

// Nearest neighbour takes, for each output sample, the source sample under its centre; checked against
// that rule for output widths around the eight-sample gather, down and up, from an offset rectangle.
TEST(PrimitivesImage, NearestNeighbourTakesTheSampleUnderEachCentre) {
    struct Case {
        int srcW, srcH, dstW, dstH;
    } cases[] = {{352, 288, 165, 135}, {9, 5, 1, 1},   {9, 5, 7, 3},  {9, 5, 8, 4},
                 {9, 5, 9, 5},         {9, 5, 17, 11}, {3, 2, 20, 7}, {704, 576, 171, 135}};
    for (const Case& c : cases) {
        // Source and destination strides differ from their widths, so using a width as the step
        // would shift every later row.
        const int stride = c.srcW + 5, dstStride = c.dstW + 3;
        const auto src = mediaops::randomBytes(std::size_t(stride) * (c.srcH + 2), 11);
        std::vector<std::uint8_t> dst(std::size_t(dstStride) * c.dstH, 0xEE);
        const double fx = double(c.dstW) / c.srcW, fy = double(c.dstH) / c.srcH;
        // The rectangle starts at column 2, row 1 of the source, which is why the expected index
        // below adds 2 and 1. The factors are destination over source.
        ASSERT_EQ(primOk, IP::resize8uC1R(src.data(), PrimSize{c.srcW + 2, c.srcH + 2}, stride,
                                          PrimRect{2, 1, c.srcW, c.srcH}, dst.data(), dstStride,
                                          PrimSize{c.dstW, c.dstH}, fx, fy, primInterNN));
        // Nine samples scaled to one: 0.5 / (1/9) is 4.5, so sample 4, the middle one, is taken.
        // The minimum keeps the last output inside the rectangle.
        auto nearest = [](int i, double factor, int len) {
            return std::min(len - 1, int(std::floor((i + 0.5) / factor)));
        };
        for (int y = 0; y < c.dstH; ++y) {
            const int sy = 1 + nearest(y, fy, c.srcH);
            for (int x = 0; x < c.dstW; ++x)
                ASSERT_EQ(dst[std::size_t(y) * dstStride + x],
                          src[std::size_t(sy) * stride + 2 + nearest(x, fx, c.srcW)])
                    << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x" << c.dstH << " at " << x << ","
                    << y;
            // Code that stores eight samples at a time could spill past a row whose width is not a
            // multiple of eight; the 0xEE padding reveals it.
            for (int x = c.dstW; x < dstStride; ++x)
                ASSERT_EQ(dst[std::size_t(y) * dstStride + x], 0xEE) << "wrote past the row";
        }
    }
}

// Linear interpolation in 8-bit fixed point, written out from its definition: the source position
// (x + 0.5) / factor - 0.5 clamped to the rectangle, its fraction rounded to 1/256, the horizontal sums
// kept in 16 bits and the vertical blend rounded. Output widths around the vector width, down and up.
TEST(PrimitivesImage, LinearResizeFollowsItsFixedPointDefinition) {
    struct Case {
        int srcW, srcH, dstW, dstH;
    } cases[] = {{352, 288, 165, 135}, {9, 5, 1, 1},  {9, 5, 7, 3},         {9, 5, 8, 4},   {11, 5, 11, 5},
                 {12, 6, 17, 11},      {3, 2, 20, 7}, {704, 576, 171, 135}, {40, 8, 13, 8}, {200, 4, 20, 2}};
    // Returns the weight of s1 in 1/256 steps; s0 gets the rest. For 9 samples to 7, output 0 lies
    // at 0.643 - 0.5 = 0.143, so it blends samples 0 and 1 with weight 37. For 3 to 20, output 19
    // lies at 2.425 and is clamped to 2, where both taps are sample 2 and the weight is 0.
    auto tap = [](int i, double factor, int len, int& s0, int& s1) {
        const double pos = std::clamp((i + 0.5) / factor - 0.5, 0.0, double(len - 1));
        s0 = int(pos);
        s1 = std::min(s0 + 1, len - 1);
        return int(std::lround((pos - s0) * 256.0));
    };
    for (const Case& c : cases) {
        const int stride = c.srcW + 5, dstStride = c.dstW + 3;
        const auto src = mediaops::randomBytes(std::size_t(stride) * (c.srcH + 2), 13);
        std::vector<std::uint8_t> dst(std::size_t(dstStride) * c.dstH, 0xEE);
        const double fx = double(c.dstW) / c.srcW, fy = double(c.dstH) / c.srcH;
        ASSERT_EQ(primOk, IP::resize8uC1R(src.data(), PrimSize{c.srcW + 2, c.srcH + 2}, stride,
                                          PrimRect{2, 1, c.srcW, c.srcH}, dst.data(), dstStride,
                                          PrimSize{c.dstW, c.dstH}, fx, fy, primInterLinear));
        auto sample = [&](int x, int y) { return int(src[std::size_t(1 + y) * stride + 2 + x]); };
        for (int y = 0; y < c.dstH; ++y) {
            int y0, y1;
            const int wy = tap(y, fy, c.srcH, y0, y1);
            for (int x = 0; x < c.dstW; ++x) {
                int x0, x1;
                const int wx = tap(x, fx, c.srcW, x0, x1);
                // The two weights add up to 256, so a sum is at most 255 * 256 = 65280 and fits in
                // 16 unsigned bits.
                const int h0 = sample(x0, y0) * (256 - wx) + sample(x1, y0) * wx;
                const int h1 = sample(x0, y1) * (256 - wx) + sample(x1, y1) * wx;
                // Both passes together scale by 65536, and 32768 is the half that rounds to
                // nearest. Four samples of 200 give 200 * 65536 + 32768, which shifts back to 200.
                const int expected = (h0 * (256 - wy) + h1 * wy + 32768) >> 16;
                ASSERT_EQ(dst[std::size_t(y) * dstStride + x], expected)
                    << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x" << c.dstH << " at " << x << ","
                    << y;
            }
            for (int x = c.dstW; x < dstStride; ++x)
                ASSERT_EQ(dst[std::size_t(y) * dstStride + x], 0xEE) << "wrote past the row";
        }
    }
}

TEST(PrimitivesImage, ResizeTakesOnlyTheSourceRectangle) {
    // 6 x 4 source whose right half is 200 and left half 10: scaling the right half alone gives 200 only.
    std::vector<std::uint8_t> src(24);
    for (int i = 0; i < 24; ++i)
        src[i] = (i % 6) >= 3 ? 200 : 10;
    // Linear mode must clamp at the rectangle's edge, not the picture's. Output 0 lies at -0.286
    // from column 3, so reading column 2 would mix in the 10 and give about 146.
    for (int mode : {primInterNN, primInterLinear}) {
        std::vector<std::uint8_t> dst(7 * 5, 0);
        ASSERT_EQ(primOk, IP::resize8uC1R(src.data(), PrimSize{6, 4}, 6, PrimRect{3, 0, 3, 4}, dst.data(), 7,
                                          PrimSize{7, 5}, 7.0 / 3, 5.0 / 4, mode));
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](std::uint8_t b) { return b == 200; })) << mode;
    }
    // Identity factors copy exactly in both modes.
    const auto pic = mediaops::randomBytes(9 * 7 * 3, 5);
    // With factor 1 the position (x + 0.5) - 0.5 is x itself, so the fraction is 0 and no
    // neighbour contributes. The step is 27 bytes because each of the 9 pixels has three channels.
    for (int mode : {primInterNN, primInterLinear}) {
        std::vector<std::uint8_t> dst(pic.size());
        ASSERT_EQ(primOk, IP::resize8uC3R(pic.data(), PrimSize{9, 7}, 27, PrimRect{0, 0, 9, 7}, dst.data(),
                                          27, PrimSize{9, 7}, 1.0, 1.0, mode));
        EXPECT_EQ(pic, dst) << mode;
    }
}
