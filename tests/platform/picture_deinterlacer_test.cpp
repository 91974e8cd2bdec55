// Intra-frame deinterlacers on pictures whose right answer is known in closed form.
#include "platform/PictureDeinterlacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using Vorel::codec::PictureDeinterlacer;

namespace {

using Plane = std::vector<uint8_t>;

Plane makePlane(int w, int h, int (*f)(int x, int y)) {
    Plane p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(f(x, y));
    return p;
}

Plane run(uint32_t m, const Plane& src, int w, int h) {
    Plane dst(src.size(), 0xCD);
    PictureDeinterlacer::runPlane(m, src.data(), dst.data(), w, h);
    return dst;
}

const uint32_t kFieldMethods[] = {PictureDeinterlacer::LineDoubling, PictureDeinterlacer::Linear,
                                  PictureDeinterlacer::Median, PictureDeinterlacer::Cubic,
                                  PictureDeinterlacer::FiveTap};

// Two fields of different brightness (combing): every field method rebuilds the second field from the
// first, so the whole picture takes the first field's value; blend mixes them 1:2:1.
TEST(PictureDeinterlacer, CombingIsRemoved) {
    const int w = 16, h = 12;
    const Plane comb = makePlane(w, h, [](int, int y) { return y % 2 ? 200 : 40; });
    for (uint32_t m : kFieldMethods) {
        const Plane out = run(m, comb, w, h);
        for (uint8_t v : out)
            ASSERT_EQ(v, 40) << "method " << m;
    }
    const Plane blend = run(PictureDeinterlacer::Blend, comb, w, h);
    for (int y = 1; y < h - 1; ++y)
        EXPECT_EQ(blend[static_cast<size_t>(y) * w],
                  y % 2 ? (40 + 400 + 40 + 2) / 4 : (200 + 80 + 200 + 2) / 4);
}

// A vertical ramp is reproduced exactly inside the picture by every interpolating method;
// line doubling repeats the row above. Rows near the bottom edge stay within the plane.
TEST(PictureDeinterlacer, VerticalRampAndEdges) {
    const int w = 8;
    for (int h : {9, 10, 24}) {
        const Plane ramp = makePlane(w, h, [](int, int y) { return 10 * y; });
        for (uint32_t m :
             {PictureDeinterlacer::Linear, PictureDeinterlacer::Median, PictureDeinterlacer::Cubic,
              PictureDeinterlacer::FiveTap, PictureDeinterlacer::Blend}) {
            const Plane out = run(m, ramp, w, h);
            const int inner = m == PictureDeinterlacer::Cubic ? 3 : 2;
            for (int y = inner; y < h - inner; ++y)
                EXPECT_EQ(out[static_cast<size_t>(y) * w + 3], 10 * y) << "method " << m << " row " << y;
        }
        const Plane dbl = run(PictureDeinterlacer::LineDoubling, ramp, w, h);
        for (int y = 0; y < h; ++y)
            EXPECT_EQ(dbl[static_cast<size_t>(y) * w], 10 * (y & ~1));
        // Even height: the last row is odd and has no first-field row below; it repeats the one above.
        if (h % 2 == 0) {
            const Plane lin = run(PictureDeinterlacer::Linear, ramp, w, h);
            EXPECT_EQ(lin[static_cast<size_t>(h - 1) * w], 10 * (h - 2));
        }
    }
}

TEST(PictureDeinterlacer, WholePictureTouchesEveryPlaneOnlyWithinIt) {
    const int w = 20, h = 14; // 4:2:0 chroma 10 x 7: odd plane height
    const size_t n = static_cast<size_t>(w) * h + 2 * (w / 2) * (h / 2);
    std::vector<uint8_t> src(n), dst(n + 8, 0xEE);
    const size_t ys = static_cast<size_t>(w) * h, cs = static_cast<size_t>(w / 2) * (h / 2);
    for (size_t i = 0; i < n; ++i) {
        const size_t rowInPlane = i < ys ? i / w : ((i - ys) % cs) / (w / 2);
        src[i] = rowInPlane % 2 ? 250 : 10;
    }
    PictureDeinterlacer d;
    EXPECT_FALSE(d.run(src.data(), dst.data(), w, h)) << "method None does nothing";
    d.setMethod(99);
    EXPECT_EQ(d.method(), PictureDeinterlacer::None);
    d.setMethod(PictureDeinterlacer::LineDoubling);
    ASSERT_TRUE(d.run(src.data(), dst.data(), w, h));
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(dst[i], 10) << i;
    for (size_t i = n; i < dst.size(); ++i)
        ASSERT_EQ(dst[i], 0xEE);
    EXPECT_FALSE(d.run(nullptr, dst.data(), w, h));
    EXPECT_FALSE(d.run(src.data(), dst.data(), 0, h));
}

// The in-place path against the straightforward one, every method, on noise (so that every clipping and
// rounding case shows) over sizes that exercise the 16-sample blocks, their tails and the edge rows: the
// same bytes, and nothing written past the picture.
TEST(PictureDeinterlacer, InPlaceGivesTheReferenceBytes) {
    const std::pair<int, int> sizes[] = {{1, 1},  {2, 2},  {3, 5},   {16, 4},   {17, 7},
                                         {33, 9}, {48, 6}, {70, 13}, {352, 288}};
    const uint32_t methods[] = {PictureDeinterlacer::LineDoubling, PictureDeinterlacer::Linear,
                                PictureDeinterlacer::Blend,        PictureDeinterlacer::Median,
                                PictureDeinterlacer::Cubic,        PictureDeinterlacer::FiveTap};
    std::mt19937 random(7);
    PictureDeinterlacer d; // one object for all: its kept rows grow and are reused
    for (const auto& [w, h] : sizes) {
        const size_t n = static_cast<size_t>(w) * h + 2 * static_cast<size_t>(w / 2) * (h / 2);
        std::vector<uint8_t> src(n);
        for (uint8_t& v : src)
            v = static_cast<uint8_t>(random() % 4 == 0 ? (random() % 2 ? 255 : 0) : random());
        for (const uint32_t m : methods) {
            d.setMethod(m);
            std::vector<uint8_t> expect(n);
            ASSERT_TRUE(d.run(src.data(), expect.data(), w, h));
            std::vector<uint8_t> picture(src);
            picture.resize(n + 16, 0xA5);
            ASSERT_TRUE(d.runInPlace(picture.data(), w, h));
            for (size_t i = n; i < picture.size(); ++i)
                ASSERT_EQ(picture[i], 0xA5) << "method " << m << " " << w << "x" << h;
            picture.resize(n);
            EXPECT_EQ(picture, expect) << "method " << m << " " << w << "x" << h;

            // From a decoder's planes: rows padded to a wider stride (padding that must not show), U and
            // V apart, into a packed picture.
            const int cw = w / 2, ch = h / 2;
            const int ys = w + 13, cs = cw + 7;
            std::vector<uint8_t> yPlane(static_cast<size_t>(ys) * h, 0xEE);
            std::vector<uint8_t> vPlane(static_cast<size_t>(cs) * std::max(ch, 1), 0xEE), uPlane(vPlane);
            for (int r = 0; r < h; ++r)
                std::copy_n(src.begin() + r * w, w, yPlane.begin() + r * ys);
            for (int r = 0; r < ch; ++r) {
                std::copy_n(src.begin() + w * h + r * cw, cw, vPlane.begin() + r * cs);
                std::copy_n(src.begin() + w * h + cw * ch + r * cw, cw, uPlane.begin() + r * cs);
            }
            std::vector<uint8_t> out(n + 16, 0xA5);
            ASSERT_TRUE(
                d.runFromPlanes(yPlane.data(), ys, vPlane.data(), cs, uPlane.data(), cs, out.data(), w, h));
            for (size_t i = n; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0xA5) << "method " << m << " " << w << "x" << h;
            out.resize(n);
            EXPECT_EQ(out, expect) << "from planes, method " << m << " " << w << "x" << h;
        }
    }
    d.setMethod(PictureDeinterlacer::None);
    std::vector<uint8_t> untouched(6, 9);
    EXPECT_FALSE(d.runInPlace(untouched.data(), 2, 2));
    EXPECT_EQ(untouched, std::vector<uint8_t>(6, 9));
    d.setMethod(PictureDeinterlacer::Linear);
    EXPECT_FALSE(d.runInPlace(nullptr, 2, 2));
    EXPECT_FALSE(d.runInPlace(untouched.data(), 0, 2));
}

} // namespace
