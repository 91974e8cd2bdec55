// Intra-frame deinterlacers on pictures whose right answer is known in closed form.
#include "platform/PictureDeinterlacer.h"

#include <gtest/gtest.h>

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

} // namespace
