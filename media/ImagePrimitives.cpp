/*
 * Fills, copies, offsets, filters and resizes 8-bit images given as a pointer, a step in bytes
 * between rows and a size in pixels. The image operations check their arguments first and return a
 * status code before writing anything if one is bad. The two 3 x 3 filters share filter3x3, which
 * feeds column sums to a row function. Both resizers share resizeImpl, which has mapAxis work out
 * the source samples and weights for each axis once and then produces the output row by row. No
 * state is kept between calls.
 */
#include "media/ImagePrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "media/VectorClones.h"

namespace Vorel {

namespace {

bool badRoi(PrimSize roi) {
    return roi.width < 1 || roi.height < 1;
}

// Applies op to each byte of the rectangle; bytes between the width and the step stay as they are.
// A negative step fails the step test, so bottom-up images are refused.
template <typename Op>
int applyInPlace(std::uint8_t* srcDst, int step, PrimSize roi, Op op) {
    if (!srcDst)
        return primNullPtrErr;
    if (badRoi(roi))
        return primSizeErr;
    if (step < roi.width)
        return primBadArgErr;
    for (int y = 0; y < roi.height; ++y) {
        std::uint8_t* __restrict row = srcDst + static_cast<std::ptrdiff_t>(y) * step;
        for (int x = 0; x < roi.width; ++x)
            row[x] = op(row[x]);
    }
    return primOk;
}

// src points at the first inner pixel, and the filters also read one pixel beyond the rectangle on
// all four sides. That border must be readable, hence the source step of at least width + 2, while
// the output needs only the width.
int checkFilterArgs(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, PrimSize roi) {
    if (!src || !dst)
        return primNullPtrErr;
    if (badRoi(roi))
        return primSizeErr;
    if (srcStep < roi.width + 2 || dstStep < roi.width)
        return primBadArgErr;
    return primOk;
}

// Three bytes add up to at most 765, so 16 bits hold the sum.
REEL_VECTOR_CLONES void columnSums(const std::uint8_t* __restrict r0, const std::uint8_t* __restrict r1,
                                   const std::uint8_t* __restrict r2, std::uint16_t* __restrict cs,
                                   std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        cs[i] = static_cast<std::uint16_t>(r0[i] + r1[i] + r2[i]);
}

// wa + wb must be 256. The inputs already carry a factor of 256, so the shift by 16 removes both
// factors and 32768 rounds. The largest input, 65280, gives 16711680 + 32768, which fits 32 bits
// and shifts to 255.
REEL_VECTOR_CLONES void blendRows(const std::uint16_t* __restrict a, const std::uint16_t* __restrict b,
                                  std::uint32_t wa, std::uint32_t wb, std::uint8_t* __restrict out,
                                  std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((a[i] * wa + b[i] * wb + 32768u) >> 16);
}

// Runs a 3 x 3 filter row by row. The three source rows a row needs (with their one-pixel border) are
// copied into a ring before the output row is written, so the filter also works in place.
template <typename RowFn>
int filter3x3(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, PrimSize roi,
              RowFn rowFn) {
    if (int st = checkFilterArgs(src, srcStep, dst, dstStep, roi); st != primOk)
        return st;
    const int w = roi.width;
    const std::size_t span = static_cast<std::size_t>(w) + 2;
    std::vector<std::uint8_t> ring(span * 3);
    std::vector<std::uint16_t> colSum(span);
    auto sourceRow = [&](int y) { return src + static_cast<std::ptrdiff_t>(y) * srcStep - 1; };
    // Source row r lives in ring slot (r + 1) % 3, so row -1 goes to slot 0 and row 0 to slot 1.
    // Each pass loads row y + 1 over row y - 2, which is no longer needed: at y = 1, row 2
    // replaces row -1 in slot 0.
    std::memcpy(&ring[0], sourceRow(-1), span);
    std::memcpy(&ring[span], sourceRow(0), span);
    for (int y = 0; y < roi.height; ++y) {
        std::memcpy(&ring[((y + 2) % 3) * span], sourceRow(y + 1), span);
        const std::uint8_t* __restrict r0 = &ring[(y % 3) * span];
        const std::uint8_t* __restrict r1 = &ring[((y + 1) % 3) * span];
        const std::uint8_t* __restrict r2 = &ring[((y + 2) % 3) * span];
        columnSums(r0, r1, r2, colSum.data(), span);
        // Both buffers begin with the left border pixel. Passing r1 + 1 makes centre[x] the middle
        // of the window cs[x] to cs[x + 2].
        rowFn(colSum.data(), r1 + 1, dst + static_cast<std::ptrdiff_t>(y) * dstStep, w);
    }
    return primOk;
}

// Rounded division by 9 for sums up to 2295: 7282 / 65536 is close enough to 1 / 9 that no sum lands on
// the other side of a rounding boundary.
REEL_VECTOR_CLONES void boxRow(const std::uint16_t* __restrict cs, const std::uint8_t* __restrict,
                               std::uint8_t* __restrict out, int w) {
    for (int x = 0; x < w; ++x) {
        const std::uint32_t sum = static_cast<std::uint32_t>(cs[x]) + cs[x + 1] + cs[x + 2];
        out[x] = static_cast<std::uint8_t>((sum * 7282u + 32768u) >> 16);
    }
}

// The sum includes the centre, so 17 * centre - sum weighs the centre by 16 and its eight
// neighbours by -1, over 8. A flat area of 100 gives (1700 - 900 + 4) >> 3 = 100; a 100 among 50s
// gives (1700 - 500 + 4) >> 3 = 150. Strong edges leave 0 to 255 and are clamped.
REEL_VECTOR_CLONES void sharpenRow(const std::uint16_t* __restrict cs, const std::uint8_t* __restrict centre,
                                   std::uint8_t* __restrict out, int w) {
    for (int x = 0; x < w; ++x) {
        const int sum = static_cast<int>(cs[x]) + cs[x + 1] + cs[x + 2];
        const int v = (17 * static_cast<int>(centre[x]) - sum + 4) >> 3;
        out[x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
}

struct AxisMap {
    std::vector<int> index0;           // first source sample (in pixels, relative to the rectangle's origin)
    std::vector<int> index1;           // second source sample for linear interpolation
    std::vector<std::uint16_t> weight; // weight of the second sample, 0..256
};

// Maps the centre of each output pixel back to the source; factor is output size over source size.
// At factor 2, output pixel 1 has its centre at 0.75: nearest takes sample 0, while linear
// subtracts 0.5 and gets 0.25, so samples 0 and 1 with weight 64. Positions outside the source
// repeat its edge sample.
AxisMap mapAxis(int dstLen, int srcLen, double factor, bool linear) {
    AxisMap m;
    m.index0.resize(dstLen);
    m.index1.resize(dstLen);
    m.weight.resize(dstLen);
    for (int i = 0; i < dstLen; ++i) {
        const double centre = (i + 0.5) / factor;
        if (!linear) {
            const double f = std::floor(centre);
            // The bounds are compared as doubles before the cast, because a tiny factor can give a
            // value too large for int.
            const int s = f < 0 ? 0 : f >= srcLen ? srcLen - 1 : static_cast<int>(f);
            m.index0[i] = m.index1[i] = s;
            m.weight[i] = 0;
            continue;
        }
        double pos = std::clamp(centre - 0.5, 0.0, static_cast<double>(srcLen - 1));
        const int s0 = static_cast<int>(pos);
        const int s1 = std::min(s0 + 1, srcLen - 1);
        m.index0[i] = s0;
        m.index1[i] = s1;
        m.weight[i] = static_cast<std::uint16_t>(std::lround((pos - s0) * 256.0));
        // A fraction such as 0.999 rounds to 256, which means the second sample alone. It is
        // stored as that sample with weight 0, so stored weights stay within 0 to 255.
        if (m.weight[i] == 256) {
            m.index0[i] = s1;
            m.weight[i] = 0;
        }
    }
    return m;
}

template <int C>
int resizeImpl(const std::uint8_t* src, PrimSize srcSize, int srcStep, PrimRect srcRoi, std::uint8_t* dst,
               int dstStep, PrimSize dstRoi, double xFactor, double yFactor, int interpolation) {
    if (!src || !dst)
        return primNullPtrErr;
    if (badRoi(srcSize) || badRoi(dstRoi))
        return primSizeErr;
    if (srcStep < srcSize.width * C || dstStep < dstRoi.width * C)
        return primBadArgErr;
    if (interpolation != primInterNN && interpolation != primInterLinear)
        return primBadArgErr;
    // The negated comparison also rejects NaN, for which every ordered comparison is false.
    if (!(xFactor > 0.0) || !(yFactor > 0.0) || !std::isfinite(xFactor) || !std::isfinite(yFactor))
        return primBadArgErr;
    // Clip the source rectangle to the picture.
    const long long x0 = std::max<long long>(srcRoi.x, 0);
    const long long y0 = std::max<long long>(srcRoi.y, 0);
    // The sum is made in 64 bits because x + width may overflow int. Output pixel 0 maps to the
    // clipped corner, not to the corner that was asked for.
    const long long x1 = std::min<long long>(static_cast<long long>(srcRoi.x) + srcRoi.width, srcSize.width);
    const long long y1 =
        std::min<long long>(static_cast<long long>(srcRoi.y) + srcRoi.height, srcSize.height);
    if (x1 <= x0 || y1 <= y0)
        return primSizeErr;
    const int sw = static_cast<int>(x1 - x0);
    const int sh = static_cast<int>(y1 - y0);
    const std::uint8_t* origin = src + y0 * srcStep + x0 * C;
    const bool linear = interpolation == primInterLinear;
    const AxisMap mx = mapAxis(dstRoi.width, sw, xFactor, linear);
    const AxisMap my = mapAxis(dstRoi.height, sh, yFactor, linear);

    if (!linear) {
        std::vector<int> offs(dstRoi.width);
        for (int x = 0; x < dstRoi.width; ++x)
            offs[x] = mx.index0[x] * C;
        const int* __restrict off = offs.data();
        int lastRow = -1;
        for (int y = 0; y < dstRoi.height; ++y) {
            std::uint8_t* __restrict out = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
            // When enlarging, neighbouring output rows often share a source row, and the finished
            // row above is copied. lastRow starts at -1, which no index equals, so the first row
            // never reads above dst.
            if (my.index0[y] == lastRow) {
                std::memcpy(out, out - dstStep, static_cast<std::size_t>(dstRoi.width) * C);
                continue;
            }
            lastRow = my.index0[y];
            const std::uint8_t* __restrict in = origin + static_cast<std::ptrdiff_t>(lastRow) * srcStep;
            int x = 0;
            if constexpr (C == 1) {
                // Eight samples gathered and stored at once: single byte stores bound this loop.
                for (; x + 8 <= dstRoi.width; x += 8) {
                    const int* o = off + x;
                    const std::uint8_t bytes[8] = {in[o[0]], in[o[1]], in[o[2]], in[o[3]],
                                                   in[o[4]], in[o[5]], in[o[6]], in[o[7]]};
                    std::memcpy(out + x, bytes, 8);
                }
            }
            for (; x < dstRoi.width; ++x)
                for (int c = 0; c < C; ++c)
                    out[x * C + c] = in[off[x] + c];
        }
        return primOk;
    }

    const std::size_t rowLen = static_cast<std::size_t>(dstRoi.width) * C;
    // These hold two source rows already interpolated across, scaled by 256. An output row blends
    // them, and they are recomputed only when its source rows change.
    std::vector<std::uint16_t> rowA(rowLen), rowB(rowLen);
    int rowAIndex = -1, rowBIndex = -1;
    auto horizontal = [&](int sy, std::vector<std::uint16_t>& row) {
        const std::uint8_t* __restrict in = origin + static_cast<std::ptrdiff_t>(sy) * srcStep;
        std::uint16_t* __restrict out = row.data();
        for (int x = 0; x < dstRoi.width; ++x) {
            const int a = mx.index0[x] * C, b = mx.index1[x] * C;
            const unsigned wb = mx.weight[x], wa = 256 - wb;
            for (int c = 0; c < C; ++c)
                out[x * C + c] = static_cast<std::uint16_t>(in[a + c] * wa + in[b + c] * wb);
        }
    };
    for (int y = 0; y < dstRoi.height; ++y) {
        const int sa = my.index0[y], sb = my.index1[y];
        if (sa != rowAIndex) {
            // Going down one source row, from rows 0 and 1 to 1 and 2, turns the old second row
            // into the first. The swap reuses it, and only row 2 is computed.
            if (sa == rowBIndex) {
                std::swap(rowA, rowB);
                std::swap(rowAIndex, rowBIndex);
            } else {
                horizontal(sa, rowA);
                rowAIndex = sa;
            }
        }
        if (sb != rowBIndex) {
            horizontal(sb, rowB);
            rowBIndex = sb;
        }
        const std::uint32_t wb = my.weight[y], wa = 256 - wb;
        blendRows(rowA.data(), rowB.data(), wa, wb, dst + static_cast<std::ptrdiff_t>(y) * dstStep, rowLen);
    }
    return primOk;
}

} // namespace

int ImagePrimitives::init() {
    return primOk;
}

std::uint8_t* ImagePrimitives::alignedAlloc(std::size_t bytes) {
    if (bytes < 1 || bytes > std::numeric_limits<std::size_t>::max() - 64)
        return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment, so 33 becomes 64. The limit
    // above keeps this addition from wrapping. The block goes back through alignedFree.
    const std::size_t rounded = (bytes + 31) & ~static_cast<std::size_t>(31);
    return static_cast<std::uint8_t*>(std::aligned_alloc(32, rounded));
}

void ImagePrimitives::alignedFree(void* block) {
    std::free(block);
}

int ImagePrimitives::set8u(std::uint8_t value, std::uint8_t* dst, int len) {
    if (!dst)
        return primNullPtrErr;
    if (len < 1)
        return primSizeErr;
    std::memset(dst, value, static_cast<std::size_t>(len));
    return primOk;
}

// len counts 32-bit elements, not bytes.
int ImagePrimitives::set32u(std::uint32_t value, std::uint32_t* dst, int len) {
    if (!dst)
        return primNullPtrErr;
    if (len < 1)
        return primSizeErr;
    std::fill(dst, dst + len, value);
    return primOk;
}

int ImagePrimitives::copy8u(const std::uint8_t* src, std::uint8_t* dst, int len) {
    if (!src || !dst)
        return primNullPtrErr;
    if (len < 1)
        return primSizeErr;
    std::memmove(dst, src, static_cast<std::size_t>(len));
    return primOk;
}

int ImagePrimitives::copy8uC1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                               PrimSize roi) {
    if (!src || !dst)
        return primNullPtrErr;
    if (badRoi(roi))
        return primSizeErr;
    if (srcStep < roi.width || dstStep < roi.width)
        return primBadArgErr;
    // memmove allows source and destination to overlap within a row, as in a sideways shift that
    // stays inside the step.
    for (int y = 0; y < roi.height; ++y)
        std::memmove(dst + static_cast<std::ptrdiff_t>(y) * dstStep,
                     src + static_cast<std::ptrdiff_t>(y) * srcStep, static_cast<std::size_t>(roi.width));
    return primOk;
}

int ImagePrimitives::addC8uC1IR(std::uint8_t value, std::uint8_t* srcDst, int step, PrimSize roi) {
    const unsigned v = value;
    return applyInPlace(srcDst, step, roi, [v](std::uint8_t s) {
        // The sum is made in unsigned, where 200 + 100 is 300 and can be capped at 255 instead of
        // wrapping to 44.
        const unsigned r = s + v;
        return static_cast<std::uint8_t>(r > 255 ? 255 : r);
    });
}

int ImagePrimitives::subC8uC1IR(std::uint8_t value, std::uint8_t* srcDst, int step, PrimSize roi) {
    const int v = value;
    return applyInPlace(srcDst, step, roi, [v](std::uint8_t s) {
        const int r = s - v;
        return static_cast<std::uint8_t>(r < 0 ? 0 : r);
    });
}

int ImagePrimitives::filterBox3x3(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                                  PrimSize roi) {
    return filter3x3(src, srcStep, dst, dstStep, roi, boxRow);
}

int ImagePrimitives::filterSharpen3x3(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                                      PrimSize roi) {
    return filter3x3(src, srcStep, dst, dstStep, roi, sharpenRow);
}

int ImagePrimitives::resize8uC1R(const std::uint8_t* src, PrimSize srcSize, int srcStep, PrimRect srcRoi,
                                 std::uint8_t* dst, int dstStep, PrimSize dstRoi, double xFactor,
                                 double yFactor, int interpolation) {
    return resizeImpl<1>(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, xFactor, yFactor,
                         interpolation);
}

// Sizes and rectangles count pixels and steps count bytes, so a step must be at least three times
// the width.
int ImagePrimitives::resize8uC3R(const std::uint8_t* src, PrimSize srcSize, int srcStep, PrimRect srcRoi,
                                 std::uint8_t* dst, int dstStep, PrimSize dstRoi, double xFactor,
                                 double yFactor, int interpolation) {
    return resizeImpl<3>(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, xFactor, yFactor,
                         interpolation);
}

} // namespace Vorel
