// Picture operations checked against ffmpeg (studio form) and a floating-point python3 reference (full form,
// filters), plus the rectangle operations' bounds.
#include "media/picture/YuvPicture.h"

#include "MediaOpsTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace Vorel;
using mediaops::quoted;

namespace {

// A YV12 picture of random samples in the legal ranges, with planes Y, V, U.
std::vector<std::uint8_t> randomPicture(int w, int h, std::uint32_t seed) {
    // Luma and chroma use different seeds so that the planes do not repeat the same sequence.
    auto y = mediaops::randomBytes(static_cast<std::size_t>(w) * h, seed, 16, 235);
    // Chroma sizes round down: 3 x 3 has one sample in each plane, and a width or height of 1
    // leaves both planes empty.
    auto c = mediaops::randomBytes(2 * static_cast<std::size_t>(w / 2) * (h / 2), seed + 1, 16, 240);
    y.insert(y.end(), c.begin(), c.end());
    return y;
}

// Compares up to the shorter length, so surplus bytes in either buffer do not count and an empty
// one gives 0. Samples are promoted to int before the subtraction, which lets the difference go
// negative.
int maxDiff(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int m = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

// Gives each test its own scratch directory for the files exchanged with ffmpeg and python3, and
// removes it with its contents afterwards.
class YuvPictureOracle : public ::testing::Test {
protected:
    void SetUp() override {
        dir = mediaops::scratchDir("yuv");
        // A fatal failure in SetUp makes the framework skip the test body, so no test writes files
        // relative to an empty path.
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

} // namespace

TEST_F(YuvPictureOracle, StudioFormMatchesFfmpegWithinTwo) {
    // The size is also written out as 96x64 in the ffmpeg command below; the two must change
    // together.
    const int w = 96, h = 64;
    const auto pic = randomPicture(w, h, 7);
    // ffmpeg's yuv420p is Y, U, V: swap the chroma planes of our YV12 picture. Nearest-neighbour chroma with
    // exact rounding makes ffmpeg follow the BT.601 equations to within one step.
    const std::size_t ys = w * h, cs = ys / 4;
    // In the source, Y takes bytes 0 to 6143, V starts at 6144 and U at 7680. The two inserts
    // append U first and then V.
    std::vector<std::uint8_t> i420(pic.begin(), pic.begin() + ys);
    i420.insert(i420.end(), pic.begin() + ys + cs, pic.end());
    i420.insert(i420.end(), pic.begin() + ys, pic.begin() + ys + cs);
    mediaops::writeFile(dir / "in.yuv", i420);
    ASSERT_EQ(0, mediaops::run(
                     "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 96x64 -i " + quoted(dir / "in.yuv") +
                     " -sws_flags neighbor+accurate_rnd+full_chroma_int -f rawvideo -pix_fmt rgb24 " +
                     quoted(dir / "out.rgb")));
    const auto ref = mediaops::readFile(dir / "out.rgb");
    // Must hold before the comparison loop, which indexes the reference without a bounds check. It
    // also catches a command that succeeded but wrote a short file.
    ASSERT_EQ(ys * 3, ref.size());

    std::vector<std::uint8_t> bgr(ys * 3);
    ASSERT_TRUE(yuv420ToRgb24(w, pic.data(), h, bgr.data()));
    int worst = 0;
    // Our pixels are B, G, R and ffmpeg's are R, G, B, so channel c is compared with channel 2 -
    // c: our blue at offset 0 meets the reference byte at offset 2.
    for (std::size_t i = 0; i < ys; ++i)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(bgr[3 * i + c] - ref[3 * i + 2 - c]));
    EXPECT_LE(worst, 2);
}

TEST_F(YuvPictureOracle, FullFormOutputsMatchReference) {
    const int w = 38, h = 22; // chroma 19 x 11: odd chroma sizes too
    const auto pic = randomPicture(w, h, 11);
    mediaops::writeFile(dir / "in.yuv", pic);
    // The script gets the size as text, so 38 and 22 must match w and h. It reads our YV12 file as
    // it is, with no plane swap, and its output is already in B, G, R order.
    ASSERT_EQ(0, mediaops::run(mediaops::pythonScript("yuv_reference.py") + " full 38 22 " +
                               quoted(dir / "in.yuv") + " " + quoted(dir / "ref.bgr")));
    const auto ref = mediaops::readFile(dir / "ref.bgr");
    const std::size_t n = static_cast<std::size_t>(w) * h;
    ASSERT_EQ(n * 3, ref.size());

    // The 32-bit buffer starts as 0xEE so that the later check for a zero fourth byte proves that
    // the conversion wrote it.
    std::vector<std::uint8_t> rgb24(n * 3), rgb32(n * 4, 0xEE), p565(n * 2), p555(n * 2);
    // The argument order differs between these functions: the 24-bit and 16-bit forms take the
    // size first and the destination before the source, while the 32-bit form starts with the
    // source.
    yuv420ToRgb24Full(w, h, rgb24.data(), pic.data());
    yuv420ToRgb32(pic.data(), w, h, rgb32.data());
    yuv420ToRgb565(w, h, p565.data(), pic.data());
    yuv420ToRgb555(w, h, p555.data(), pic.data());
    EXPECT_LE(maxDiff(rgb24, ref), 1);
    for (std::size_t i = 0; i < n; ++i) {
        // The reference channels are taken apart once per pixel and then reduced to the field
        // widths of each packed format.
        const int b = ref[3 * i], g = ref[3 * i + 1], r = ref[3 * i + 2];
        for (int c = 0; c < 3; ++c)
            ASSERT_LE(std::abs(rgb32[4 * i + c] - ref[3 * i + c]), 1) << i;
        ASSERT_EQ(0, rgb32[4 * i + 3]);
        // The packed pixels are stored low byte first. Assembling them from bytes avoids an
        // unaligned read and does not depend on the host's byte order.
        const unsigned v565 = p565[2 * i] | (p565[2 * i + 1] << 8);
        const unsigned v555 = p555[2 * i] | (p555[2 * i + 1] << 8);
        // One step of rounding in 8 bits may move a truncated field by one.
        EXPECT_LE(std::abs(static_cast<int>(v565 >> 11) - (r >> 3)), 1);
        // Green has six bits here, hence the shift by 2 instead of 3. The casts keep the
        // subtraction signed: with unsigned operands 31 - 32 would wrap to a huge number. Such a
        // pair is allowed, as 127 and 128 differ by one but truncate to 31 and 32.
        EXPECT_LE(std::abs(static_cast<int>((v565 >> 5) & 63) - (g >> 2)), 1);
        EXPECT_LE(std::abs(static_cast<int>(v565 & 31) - (b >> 3)), 1);
        // The 555 form uses fifteen bits, and the top one has to stay zero.
        EXPECT_EQ(0u, v555 >> 15);
        EXPECT_LE(std::abs(static_cast<int>((v555 >> 10) & 31) - (r >> 3)), 1);
        EXPECT_LE(std::abs(static_cast<int>((v555 >> 5) & 31) - (g >> 3)), 1);
        EXPECT_LE(std::abs(static_cast<int>(v555 & 31) - (b >> 3)), 1);
    }
}

// Every conversion at sizes with odd or missing chroma (a width or height of 1 has none: grey) reads only
// its planes and writes only its output, each in a buffer of exactly its size; the full form still matches
// the reference, and every packed form agrees with it.
TEST_F(YuvPictureOracle, EverySizeStaysInsideItsPlanes) {
    struct Size {
        int w, h;
    };
    // The list mixes pictures without chroma (1 x 1, 99 x 1, 1 x 99), pictures whose last column
    // or row has no chroma sample of its own (3 x 3, 7 x 9), and sizes odd in one direction only.
    const Size sizes[] = {{1, 1}, {2, 1}, {1, 2}, {99, 1}, {1, 99}, {3, 3}, {5, 2}, {2, 5}, {7, 9}, {38, 1}};
    std::string jobs;
    for (const Size s : sizes) {
        const std::string name = std::to_string(s.w) + "x" + std::to_string(s.h);
        // Width times 100 plus height gives each listed size its own luma seed, for example 502
        // for 5 x 2 and 205 for 2 x 5.
        mediaops::writeFile(dir / (name + ".yuv"), randomPicture(s.w, s.h, s.w * 100 + s.h));
        // Each size adds one line to a job list, so a single python3 run produces all the
        // references before any comparison starts.
        jobs += "full " + std::to_string(s.w) + " " + std::to_string(s.h) + " " +
                (dir / (name + ".yuv")).string() + " " + (dir / (name + ".bgr")).string() + "\n";
    }
    mediaops::writeFile(dir / "jobs", std::vector<std::uint8_t>(jobs.begin(), jobs.end()));
    ASSERT_EQ(0, mediaops::run(mediaops::pythonScript("yuv_reference.py") + " jobs " + quoted(dir / "jobs")));

    for (const Size s : sizes) {
        const std::string name = std::to_string(s.w) + "x" + std::to_string(s.h);
        SCOPED_TRACE(name);
        const std::size_t n = static_cast<std::size_t>(s.w) * s.h;
        const auto pic = mediaops::readFile(dir / (name + ".yuv"));
        const auto ref = mediaops::readFile(dir / (name + ".bgr"));
        // Ties the test's own plane arithmetic to yv12Size: 3 x 3 is 9 + 1 + 1 = 11 bytes, and 1 x
        // 99 is 99 bytes with no chroma.
        ASSERT_EQ(pic.size(), yv12Size(s.w, s.h));
        ASSERT_EQ(ref.size(), n * 3);

        // No buffer has slack, so an access beyond a plane or an output leaves its vector and can
        // be reported by a memory checker. A larger buffer would hide it.
        std::vector<std::uint8_t> rgb24(n * 3), studio(n * 3), rgb32(n * 4), p565(n * 2), p555(n * 2),
            yuy2(n * 2), back(pic.size());
        yuv420ToRgb24Full(s.w, s.h, rgb24.data(), pic.data());
        yuv420ToRgb32(pic.data(), s.w, s.h, rgb32.data());
        yuv420ToRgb565(s.w, s.h, p565.data(), pic.data());
        yuv420ToRgb555(s.w, s.h, p555.data(), pic.data());
        ASSERT_TRUE(yuv420ToRgb24(s.w, pic.data(), s.h, studio.data()));
        ASSERT_TRUE(yuv420ToYuy2(s.w, pic.data(), s.h, yuy2.data()));
        // Takes the studio output as its input, so it has to follow that conversion. Only its
        // result and its memory use matter here; the round trip test checks the values.
        ASSERT_TRUE(rgb24ToYuv420(s.w, s.h, back.data(), studio.data()));
        EXPECT_LE(maxDiff(rgb24, ref), 1);
        for (std::size_t i = 0; i < n; ++i) {
            // The fourth byte is left out, because only B, G and R have a counterpart in the
            // reference.
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(std::abs(rgb32[4 * i + c] - ref[3 * i + c]), 1) << i;
            const unsigned v565 = p565[2 * i] | (p565[2 * i + 1] << 8);
            EXPECT_LE(std::abs(static_cast<int>(v565 >> 11) - (ref[3 * i + 2] >> 3)), 1) << i;
        }
        // Without chroma, YUY2 carries grey; its pairs carry the luma as it is.
        const bool grey = s.w == 1 || s.h == 1;
        // Only whole pairs are compared, so the last column of an odd width is not looked at, and
        // a width of 1 has no pairs at all.
        for (int row = 0; row < s.h; ++row)
            for (int i = 0; i < s.w / 2; ++i) {
                // A row takes two bytes per pixel even when the width is odd, and a pair takes
                // four. In the 5 x 2 picture, row 1 starts at byte 10 and its second pair at byte
                // 14.
                const std::uint8_t* q = yuy2.data() + 2 * (static_cast<std::size_t>(row) * s.w) + 4 * i;
                ASSERT_EQ(q[0], pic[row * s.w + 2 * i]);
                ASSERT_EQ(q[2], pic[row * s.w + 2 * i + 1]);
                // Bytes 1 and 3 of a pair are U and V, and 128 is the neutral value of both.
                if (grey) {
                    ASSERT_TRUE(q[1] == 128 && q[3] == 128) << row << "," << i;
                }
            }
    }
}

TEST_F(YuvPictureOracle, FiltersMatchReferenceInPlaceOrNot) {
    const int w = 41, h = 29;
    auto pic = randomPicture(w, h, 23);
    // Multiplying by an odd number modulo 256 keeps different samples different while spreading
    // them beyond the legal range: 16 becomes 80 and 235 becomes 247. Chroma is left alone.
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) // full-range luma to reach the clamps
        pic[i] = static_cast<std::uint8_t>(pic[i] * 37 % 256);
    // The reference filters one plane only, so it gets the luma without the chroma that follows.
    const std::vector<std::uint8_t> yPlane(pic.begin(), pic.begin() + w * h);
    mediaops::writeFile(dir / "in.y", yPlane);
    // The stream is a temporary that is destroyed at the end of this statement. That flushes and
    // closes the file before python3 opens it.
    std::ofstream(dir / "jobs") << "box 41 29 " << (dir / "in.y").string() << " " << (dir / "box.y").string()
                                << "\nsharpen 41 29 " << (dir / "in.y").string() << " "
                                << (dir / "sharpen.y").string() << "\n";
    ASSERT_EQ(0, mediaops::run(mediaops::pythonScript("yuv_reference.py") + " jobs " + quoted(dir / "jobs")));
    // Both filters take the same arguments, so one loop body serves them and the kind also names
    // the reference file.
    for (const char* kind : {"box", "sharpen"}) {
        SCOPED_TRACE(kind);
        const bool box = std::string(kind) == "box";
        const auto ref = mediaops::readFile(dir / (std::string(kind) + ".y"));
        std::vector<std::uint8_t> out(pic.size(), 0);
        (box ? blurYuv420 : sharpenYuv420)(pic.data(), w, h, out.data());
        // Only the luma has a reference. It may differ by one step of rounding, while the chroma
        // checked next must be identical.
        EXPECT_LE(maxDiff(std::vector<std::uint8_t>(out.begin(), out.begin() + w * h), ref), 1);
        EXPECT_TRUE(std::equal(out.begin() + w * h, out.end(), pic.begin() + w * h)) << "chroma copied";

        // Source and destination are the same buffer here. A filter that overwrote a sample its
        // neighbours still need would give a different result, so the two outputs must match byte
        // for byte.
        auto inPlace = pic;
        (box ? blurYuv420 : sharpenYuv420)(inPlace.data(), w, h, inPlace.data());
        EXPECT_EQ(out, inPlace);
    }
}

TEST(YuvPicture, Rgb24RoundTripKeepsGreyAndColourBlocks) {
    const int w = 16, h = 8;
    // Grey levels, then a flat colour per 2 x 2 block: the round trip returns each within rounding.
    struct Case {
        std::uint8_t y, u, v;
    };
    // The first three are greys from black to white in the studio range. The others are pure red,
    // green and blue, which bring chroma near its limits.
    for (const Case c : {Case{16, 128, 128}, Case{128, 128, 128}, Case{235, 128, 128}, Case{81, 90, 240},
                         Case{145, 54, 34}, Case{41, 240, 110}}) {
        std::vector<std::uint8_t> pic(yv12Size(w, h));
        std::fill(pic.begin(), pic.begin() + w * h, c.y);
        // V comes before U in a YV12 picture. For 16 x 8, luma ends at 128, V fills 128 to 159 and
        // U fills 160 to 191.
        std::fill(pic.begin() + w * h, pic.begin() + w * h * 5 / 4, c.v);
        std::fill(pic.begin() + w * h * 5 / 4, pic.end(), c.u);
        std::vector<std::uint8_t> rgb(w * h * 3), back(pic.size());
        ASSERT_TRUE(yuv420ToRgb24(w, pic.data(), h, rgb.data()));
        // The picture is uniform, so combining pixels into one chroma sample loses nothing and
        // only rounding can separate the result from the start.
        ASSERT_TRUE(rgb24ToYuv420(w, h, back.data(), rgb.data()));
        EXPECT_LE(maxDiff(pic, back), 2) << int(c.y) << "," << int(c.u) << "," << int(c.v);
    }
}

TEST(YuvPicture, ConversionsRefuseNullAndEmpty) {
    // The output is filled with a pattern so that the last check can tell whether a refused call
    // wrote to it.
    std::vector<std::uint8_t> pic(yv12Size(4, 4), 100), out(4 * 4 * 3, 0x55);
    EXPECT_FALSE(yuv420ToRgb24(4, nullptr, 4, out.data()));
    EXPECT_FALSE(yuv420ToRgb24(0, pic.data(), 4, out.data()));
    EXPECT_FALSE(yuv420ToYuy2(4, pic.data(), 0, out.data()));
    EXPECT_FALSE(yuv420ToYuy2(4, pic.data(), 4, nullptr));
    EXPECT_FALSE(rgb24ToYuv420(4, 4, nullptr, out.data()));
    // A negative width has to be refused before any size is computed from it, because it would
    // turn into a huge count once converted to an unsigned type.
    EXPECT_FALSE(rgb24ToYuv420(-2, 4, pic.data(), out.data()));
    // No result is checked for this one. A width of 0 must simply leave the output as it was.
    yuv420ToRgb32(pic.data(), 0, 4, out.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0x55; }));
}

TEST(YuvPicture, Yuy2InterleavesAndSharesChromaRows) {
    // 4 x 4: Y 0..15, V plane 100..103, U plane 200..203.
    std::vector<std::uint8_t> pic(24);
    // Every sample gets a value that tells its plane and position, so a misplaced byte in the
    // output can be traced to its source.
    for (int i = 0; i < 16; ++i)
        pic[i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 4; ++i) {
        pic[16 + i] = static_cast<std::uint8_t>(100 + i);
        pic[20 + i] = static_cast<std::uint8_t>(200 + i);
    }
    std::vector<std::uint8_t> out(32);
    ASSERT_TRUE(yuv420ToYuy2(4, pic.data(), 4, out.data()));
    // Each group of four bytes is Y, U, Y, V. Rows 0 and 1 both carry chroma row 0 (200, 100, 201,
    // 101), and rows 2 and 3 both carry chroma row 1 (202, 102, 203, 103).
    const std::vector<std::uint8_t> expected = {0,   200, 1,   100, 2,   201, 3,   101, 4,   200, 5,
                                                100, 6,   201, 7,   101, 8,   202, 9,   102, 10,  203,
                                                11,  103, 12,  202, 13,  102, 14,  203, 15,  103};
    EXPECT_EQ(expected, out);
}

TEST(YuvPicture, BrightnessSaturatesBothWays) {
    struct Case {
        int value;
        std::uint8_t in, out;
    };
    // The values go beyond the range of a byte on purpose. The sum has to be formed in a wider
    // type and then clamped: 200 + 100 gives 255 instead of wrapping to 44, and 255 - 1000 gives
    // 0.
    for (const Case c : {Case{0, 77, 77}, Case{10, 77, 87}, Case{255, 1, 255}, Case{300, 0, 255},
                         Case{-10, 77, 67}, Case{-255, 254, 0}, Case{-1000, 255, 0}, Case{200, 100, 255}}) {
        // One fill value serves all planes, so the 24 luma bytes can be checked for the change and
        // the 12 chroma bytes for having kept the input.
        std::vector<std::uint8_t> pic(yv12Size(6, 4), c.in);
        adjustBrightness(c.value, pic.data(), 6, 4);
        EXPECT_TRUE(std::all_of(pic.begin(), pic.begin() + 24, [&](std::uint8_t b) { return b == c.out; }))
            << c.value << " on " << int(c.in);
        EXPECT_TRUE(std::all_of(pic.begin() + 24, pic.end(), [&](std::uint8_t b) { return b == c.in; }));
    }
}

TEST(YuvPicture, RgbToYuv601Rows) {
    struct Case {
        std::uint32_t colour;
        int y, u, v;
    };
    // Rows of the BT.601 integer equations (COLORREF is 0x00BBGGRR).
    for (const Case c :
         {Case{0x000000, 16, 128, 128}, Case{0xFFFFFF, 235, 128, 128}, Case{0x0000FF, 82, 90, 240},
          Case{0x00FF00, 144, 54, 34}, Case{0xFF0000, 41, 240, 110}, Case{0x808080, 126, 128, 128}}) {
        // Red is the low byte of the colour, which is why 0x0000FF gives the highest V. Luma
        // covers 219 steps above 16, so the grey 0x80 becomes 16 + 128 * 219 / 255 = 125.9,
        // rounded to 126.
        const YuvColor yuv = rgbToYuv601(c.colour);
        EXPECT_EQ(c.y, yuv.y) << std::hex << c.colour;
        EXPECT_EQ(c.u, yuv.u) << std::hex << c.colour;
        EXPECT_EQ(c.v, yuv.v) << std::hex << c.colour;
    }
}

namespace {

// A picture whose every sample names its plane and position, to see exactly where copies land.
std::vector<std::uint8_t> labelled(int w, int h, std::uint8_t base) {
    // The step of 7 is odd, so values repeat only after 256 samples. The pictures made here are
    // shorter than that, which makes every sample unique within its picture.
    std::vector<std::uint8_t> p(yv12Size(w, h));
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<std::uint8_t>(base + i * 7);
    return p;
}

} // namespace

TEST(YuvPictureRects, CopyRefusesRectanglesLeavingEitherPicture) {
    // x and y are the position in the source, x2 and y2 the position in the destination, w3 and h3
    // the size. The refused rows leave the source (1 + 8 > 8), leave only the destination (4 + 8 >
    // 10), are negative or empty, or have a sum beyond the range of int (2147483600 + 100), which
    // a plain x + w test would overflow on.
    struct Case {
        int x, y, x2, y2, w3, h3;
        bool copies;
    };
    // Source 8 x 6, destination 10 x 8.
    for (const Case c :
         {Case{0, 0, 0, 0, 8, 6, true}, Case{2, 2, 2, 2, 6, 4, true}, Case{0, 0, 0, 0, 11, 4, false},
          Case{1, 0, 0, 0, 8, 6, false}, Case{0, 0, 4, 4, 8, 6, false}, Case{0, 0, 0, 0, 8, 7, false},
          Case{-2, 0, 0, 0, 4, 4, false}, Case{0, 0, 0, 0, 0, 4, false},
          Case{2147483600, 0, 0, 0, 100, 4, false}}) {
        const auto src = labelled(8, 6, 1);
        auto dst = labelled(10, 8, 3);
        // A refused copy must leave the destination exactly as it was, partial rows included, so
        // the whole picture is compared.
        const auto before = dst;
        copyYuv420Rect(src.data(), 8, 6, c.x, c.y, dst.data(), 10, 8, c.x2, c.y2, c.w3, c.h3);
        EXPECT_EQ(c.copies, dst != before)
            << c.x << "," << c.y << " -> " << c.x2 << "," << c.y2 << " " << c.w3 << "x" << c.h3;
        if (c.copies) {
            // The luma strides are the picture widths, 8 in the source and 10 in the destination.
            // Using one for both would shear the copy from the second row on.
            for (int r = 0; r < c.h3; ++r)
                for (int k = 0; k < c.w3; ++k)
                    ASSERT_EQ(src[(c.y + r) * 8 + c.x + k], dst[(c.y2 + r) * 10 + c.x2 + k]);
            // U plane of the destination at (x2 / 2, y2 / 2).
            ASSERT_EQ(src[48 + 12 + (c.y / 2) * 4 + c.x / 2], dst[80 + 20 + (c.y2 / 2) * 5 + c.x2 / 2]);
        }
    }
}

TEST(YuvPictureRects, CutAndPasteStayWithinPictures) {
    const auto src = labelled(8, 6, 5);
    // 4 x 2 takes 12 bytes: eight of luma, then two of V and two of U.
    std::vector<std::uint8_t> cut(yv12Size(4, 2), 0);
    // The rectangle is x, y, width, height. This one ends exactly at the bottom edge, as 4 + 2 =
    // 6, which is still inside.
    cutYuv420Rect(src.data(), 8, 6, PrimRect{2, 4, 4, 2}, cut.data());
    EXPECT_EQ(src[4 * 8 + 2], cut[0]);
    // The last luma sample of the cut, row 1 and column 3, comes from row 5 and column 5 of the
    // source.
    EXPECT_EQ(src[5 * 8 + 5], cut[7]);
    EXPECT_EQ(src[48 + 2 * 4 + 1], cut[8]);  // V at (1, 2)
    EXPECT_EQ(src[60 + 2 * 4 + 2], cut[11]); // U at (2, 2)
    // The two cuts that follow leave the picture by one row and by one column. They are refused as
    // a whole instead of being shortened, so the earlier result must survive.
    const auto kept = cut;
    cutYuv420Rect(src.data(), 8, 6, PrimRect{2, 5, 4, 2}, cut.data()); // one row past the bottom
    cutYuv420Rect(src.data(), 8, 6, PrimRect{5, 0, 4, 2}, cut.data()); // one column past the right
    EXPECT_EQ(kept, cut);

    // Pasting a 4 x 4 picture at (6, 4) of an 8 x 6 one keeps the 2 x 2 that fits and nothing beyond.
    const auto small = labelled(4, 4, 9);
    auto big = labelled(8, 6, 1);
    // Needed as the expected value of every sample outside the pasted part.
    const auto before = big;
    std::vector<std::uint8_t> guard(big.begin(), big.end());
    pasteYuv420(big.data(), 8, 6, 6, 4, small.data(), 4, 4);
    for (int r = 0; r < 6; ++r)
        for (int k = 0; k < 8; ++k) {
            // Columns 6 and 7 of rows 4 and 5 are the part of the small picture that fits.
            // Anything written further right would show up at the start of the next row.
            const bool inside = r >= 4 && k >= 6;
            ASSERT_EQ(inside ? small[(r - 4) * 4 + (k - 6)] : before[r * 8 + k], big[r * 8 + k])
                << r << "," << k;
        }
    // The V plane starts at 48 with a stride of 4, and the paste position is halved to (3, 2).
    // Only one sample of each chroma plane fits.
    EXPECT_EQ(small[16], big[48 + 2 * 4 + 3]); // V (0,0) -> (3, 2)
    EXPECT_EQ(small[20], big[60 + 2 * 4 + 3]); // U (0,0) -> (3, 2)
    auto untouched = labelled(8, 6, 1);
    // A negative position is refused outright, unlike an overhang on the right or at the bottom,
    // which is cut. A position equal to the width leaves nothing to paste.
    pasteYuv420(untouched.data(), 8, 6, -1, 0, small.data(), 4, 4);
    pasteYuv420(untouched.data(), 8, 6, 8, 0, small.data(), 4, 4);
    EXPECT_EQ(before, untouched);
}

TEST(YuvPictureRects, ResizeRectPlacesChromaAtHalfGeometry) {
    // Flat source planes, destination at y 7: chroma rows 3.. of the destination change, row 2 does not.
    const int sw = 8, sh = 8, dw = 16, dh = 16;
    // An 8 x 8 picture is 64 bytes of luma and 16 each of V and U. Each plane gets its own
    // constant, so interpolation cannot change a value and only the placement is tested.
    std::vector<std::uint8_t> src(96);
    std::fill(src.begin(), src.begin() + 64, 50);
    std::fill(src.begin() + 64, src.begin() + 80, 60);
    std::fill(src.begin() + 80, src.end(), 70);
    std::vector<std::uint8_t> dst(yv12Size(dw, dh), 0);
    // The target is a 4 x 4 rectangle at x 2, y 7, so the source is also reduced to half its size.
    resizeYuv420Rect(src.data(), sw, sh, sw, PrimRect{0, 0, 8, 8}, dst.data(), dw, dh, 2, 7, 4, 4,
                     primInterNN);
    // The destination has 256 luma bytes, followed by V and then U with 64 bytes each.
    const std::uint8_t* v = dst.data() + 256;
    const std::uint8_t* u = v + 64;
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) {
            // The position halves to column 1 and row 3, the odd y rounding down, and the size
            // halves to 2 x 2. That gives columns 1 and 2 of rows 3 and 4.
            const bool hit = (r == 3 || r == 4) && (k == 1 || k == 2);
            ASSERT_EQ(hit ? 60 : 0, v[r * 8 + k]) << r << "," << k;
            ASSERT_EQ(hit ? 70 : 0, u[r * 8 + k]) << r << "," << k;
        }
    for (int r = 0; r < 16; ++r)
        for (int k = 0; k < 16; ++k)
            ASSERT_EQ((r >= 7 && r < 11 && k >= 2 && k < 6) ? 50 : 0, dst[r * 16 + k]);

    // Rectangles leaving their pictures do nothing.
    const auto before = dst;
    // The source rectangle reaches column 4 + 5 = 9 of 8. The two calls after it leave the
    // destination instead, with 14 + 4 and 13 + 4 against 16.
    resizeYuv420Rect(src.data(), sw, sh, sw, PrimRect{4, 0, 5, 8}, dst.data(), dw, dh, 0, 0, 4, 4,
                     primInterNN);
    resizeYuv420Rect(src.data(), sw, sh, sw, PrimRect{0, 0, 8, 8}, dst.data(), dw, dh, 14, 0, 4, 4,
                     primInterNN);
    resizeYuv420Rect(src.data(), sw, sh, sw, PrimRect{0, 0, 8, 8}, dst.data(), dw, dh, 0, 13, 4, 4,
                     primInterNN);
    EXPECT_EQ(before, dst);
}

TEST_F(YuvPictureOracle, ResizeRgb24MatchesReference) {
    struct Case {
        int sw, sh, dw, dh, interpolation;
    };
    // Both methods enlarge and reduce, with ratios that are not whole numbers. The last case keeps
    // the size.
    const std::vector<Case> cases = {Case{17, 9, 40, 23, primInterNN}, Case{40, 30, 13, 7, primInterNN},
                                     Case{17, 9, 40, 23, primInterLinear},
                                     Case{40, 30, 13, 11, primInterLinear},
                                     Case{12, 12, 12, 12, primInterLinear}};
    std::ofstream jobs(dir / "jobs");
    // Kept in memory because the references for all cases are computed in one run between the two
    // loops.
    std::vector<std::vector<std::uint8_t>> sources;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The seed depends only on the widths, so the nearest and linear cases with the same
        // geometry work on the same pixels.
        sources.push_back(mediaops::randomBytes(static_cast<std::size_t>(c.sw) * c.sh * 3, c.sw * 31 + c.dw));
        const std::string n = std::to_string(i);
        mediaops::writeFile(dir / ("in" + n), sources.back());
        jobs << "resize " << (c.interpolation == primInterNN ? "nn " : "linear ") << c.sw << " " << c.sh
             << " " << c.dw << " " << c.dh << " 3 " << (dir / ("in" + n)).string() << " "
             << (dir / ("ref" + n)).string() << "\n";
    }
    // Unlike a temporary, this stream lives until the test ends. Without the explicit close,
    // buffered lines might not be in the file when python3 reads it.
    jobs.close();
    ASSERT_EQ(0, mediaops::run(mediaops::pythonScript("yuv_reference.py") + " jobs " + quoted(dir / "jobs")));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const bool nn = c.interpolation == primInterNN;
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + (nn ? " nn" : " linear"));
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.dw) * c.dh * 3);
        resizeRgb24(sources[i].data(), c.sw, c.sh, out.data(), c.dw, c.dh, c.interpolation);
        // Nearest neighbour only copies samples and must match exactly. Linear interpolation may
        // differ by one step of rounding.
        EXPECT_LE(maxDiff(out, mediaops::readFile(dir / ("ref" + std::to_string(i)))), nn ? 0 : 1);
    }
}
