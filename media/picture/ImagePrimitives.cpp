/*
 * Fills, copies, brightens, filters and resizes 8-bit pixels, checking pointers, sizes and steps
 * before a pixel is touched. Brightness changes run through one in-place row loop, and both 3 x 3
 * filters share one driver that takes the row arithmetic as a function. A resize first turns each
 * axis into tables of sample indexes and weights; the linear form then makes horizontally scaled
 * rows with 8 fraction bits and blends them in pairs down the picture. Working buffers belong to a
 * single call, and the only state kept between calls is the cached processor check.
 */
#include "media/picture/ImagePrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "media/base/VectorClones.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define REEL_RESIZE_SSSE3 1
#endif

namespace Vorel {

namespace {

bool badRoi(PrimSize roi) {
    return roi.width < 1 || roi.height < 1;
}

// Checks run in the order null, size, step, so a call with several faults reports the first of
// these. The step must cover the row, which also refuses negative steps and keeps rows from
// overlapping. Op maps one byte to one byte and sees no neighbours, so the order of pixels does
// not matter.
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

// The source step must hold the row and its border pixel on each side, so a region 100 wide needs
// at least 102; the destination has no border and needs only 100. Whether the border rows above
// and below are readable cannot be checked here and stays the caller's duty.
int checkFilterArgs(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, PrimSize roi) {
    if (!src || !dst)
        return primNullPtrErr;
    if (badRoi(roi))
        return primSizeErr;
    if (srcStep < roi.width + 2 || dstStep < roi.width)
        return primBadArgErr;
    return primOk;
}

// Adds three rows column by column, so that a row function needs only three additions for each
// nine-sample sum. A column reaches at most 3 x 255 = 765, well within 16 bits.
REEL_VECTOR_CLONES void columnSums(const std::uint8_t* __restrict r0, const std::uint8_t* __restrict r1,
                                   const std::uint8_t* __restrict r2, std::uint16_t* __restrict cs,
                                   std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        cs[i] = static_cast<std::uint16_t>(r0[i] + r1[i] + r2[i]);
}

// Vertical step of the linear resize. Inputs carry 8 fraction bits and the weights add up to 256,
// so the shift by 16 removes both scales and 32768 rounds. Samples 100 and 200 arrive as 25600 and
// 51200; with weights 192 and 64 they give 8192000, which is 125 after the shift. The largest
// total, 65280 x 256 + 32768, fits in 32 bits.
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
    // Points at the left border pixel, one before the region, so the copied span is the region's
    // width plus two. Index -1 is the border row above.
    auto sourceRow = [&](int y) { return src + static_cast<std::ptrdiff_t>(y) * srcStep - 1; };
    // Source row r lives in ring slot (r + 1) % 3. Rows -1 and 0 are loaded here, and each pass of
    // the loop adds only the row below.
    std::memcpy(&ring[0], sourceRow(-1), span);
    std::memcpy(&ring[span], sourceRow(0), span);
    for (int y = 0; y < roi.height; ++y) {
        // The new row replaces the oldest one: at y = 1, row 2 goes to slot 0 over row -1. This
        // copy must come before rowFn, because in place the output overwrites row y, which the
        // next pass still needs as its upper row and then finds only in the ring.
        std::memcpy(&ring[((y + 2) % 3) * span], sourceRow(y + 1), span);
        const std::uint8_t* __restrict r0 = &ring[(y % 3) * span];
        const std::uint8_t* __restrict r1 = &ring[((y + 1) % 3) * span];
        const std::uint8_t* __restrict r2 = &ring[((y + 2) % 3) * span];
        columnSums(r0, r1, r2, colSum.data(), span);
        // colSum[0] belongs to the left border column, so output x is centred on colSum[x + 1].
        // The centre row is moved on by one to make its index x match the output's.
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

// The nine-sample sum includes the centre, so 17 x centre - sum equals 16 x centre less the eight
// neighbours. A centre of 100 among neighbours of 90 has the sum 820, and (1700 - 820 + 4) >> 3 =
// 110. A flat area keeps its value. Before the clamp results run from -255 to 510, so both limits
// are needed.
REEL_VECTOR_CLONES void sharpenRow(const std::uint16_t* __restrict cs, const std::uint8_t* __restrict centre,
                                   std::uint8_t* __restrict out, int w) {
    for (int x = 0; x < w; ++x) {
        const int sum = static_cast<int>(cs[x]) + cs[x + 1] + cs[x + 2];
        const int v = (17 * static_cast<int>(centre[x]) - sum + 4) >> 3;
        out[x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
}

// Sampling table for one axis, with one entry per destination pixel. Both index lists never
// decrease, which the row reuse in resizeImpl and the reach test in linearSteps depend on.
struct AxisMap {
    std::vector<int> index0;           // first source sample (in pixels, relative to the rectangle's origin)
    std::vector<int> index1;           // second source sample for linear interpolation
    std::vector<std::uint16_t> weight; // weight of the second sample, 0..256
};

// Expects a positive, finite factor and lengths of at least 1, which resizeImpl has checked.
// Doubling 2 samples to 4 puts the centres at 0.25, 0.75, 1.25 and 1.75: nearest neighbour takes
// samples 0, 0, 1, 1, while linear positions become 0, 0.25, 0.75 and 1 after clamping, with
// weights 0, 64, 192 and 0.
AxisMap mapAxis(int dstLen, int srcLen, double factor, bool linear) {
    AxisMap m;
    m.index0.resize(dstLen);
    m.index1.resize(dstLen);
    m.weight.resize(dstLen);
    for (int i = 0; i < dstLen; ++i) {
        const double centre = (i + 0.5) / factor;
        if (!linear) {
            const double f = std::floor(centre);
            // The limit is compared as a double before the cast, since a very small factor can
            // give a position too large for an int.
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
        // A fraction of 511 / 512 or more rounds to a full 256. The entry then moves to the next
        // sample with weight 0, so stored weights stay within 0..255 and a whole sample has a
        // single form.
        if (m.weight[i] == 256) {
            m.index0[i] = s1;
            m.weight[i] = 0;
        }
    }
    return m;
}

#ifdef REEL_RESIZE_SSSE3
// The horizontal pass of a one-channel linear resize, four outputs a step: out = in[i0] * wa + in[i0 + 1] *
// wb. A step loads the 16 source bytes from its first output's i0 and picks each output's two samples
// with a byte shuffle (control per step, built once per resize by linearSteps), then multiplies and adds
// them with their weights in 16-bit pairs. The sum (at most 255 x 256) is exact in the low half of each
// 32-bit lane. Returns the outputs done (4 x steps).
__attribute__((target("ssse3"))) int horizontalLinearSsse3(const std::uint8_t* in, const int* i0,
                                                           const std::uint8_t* controls,
                                                           const std::int16_t* weights, std::uint16_t* out,
                                                           int steps) {
    // Gathers the low 16 bits of the four sums into the lower 8 bytes. Sums go up to 65280, and a
    // signed 16-bit pack would cut them off at 32767.
    const __m128i low16 = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    for (int k = 0; k < steps; ++k) {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i0[4 * k]));
        const __m128i pairs =
            _mm_shuffle_epi8(src, _mm_loadu_si128(reinterpret_cast<const __m128i*>(controls + 16 * k)));
        const __m128i sums =
            _mm_madd_epi16(pairs, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * k)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * k), _mm_shuffle_epi8(sums, low16));
    }
    return 4 * steps;
}

// The vector pass is compiled for SSSE3 whatever the rest of the build targets, so it may run only
// after this has returned true. The processor is asked once and the answer is kept.
bool hasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// The shuffle controls and weights of the leading four-output steps whose samples lie within 16 bytes of
// the step's first sample and within the row (sw samples). Where the second sample is not i0 + 1 (the
// replicated last column) its weight is 0, so i0 + 1 may stand for it. Returns the number of steps.
int linearSteps(const std::vector<int>& index0, const std::vector<std::uint16_t>& weight, int sw,
                std::vector<std::uint8_t>& controls, std::vector<std::int16_t>& weights) {
    const int outputs = static_cast<int>(index0.size());
    int steps = 0;
    while (4 * steps + 4 <= outputs) {
        const int base = index0[4 * steps];
        // The first test keeps the 16-byte load inside the row; the second keeps the fourth
        // output's second sample within the loaded bytes. Shrinking by five places the first
        // samples at 2, 7, 12 and 17, and 17 + 1 - 2 = 16 is out of reach, so no step is made and
        // the scalar loop does the row.
        if (base + 16 > sw || index0[4 * steps + 3] + 1 - base > 15)
            break;
        ++steps;
    }
    controls.resize(16 * static_cast<std::size_t>(steps));
    weights.resize(8 * static_cast<std::size_t>(steps));
    for (int k = 0; k < steps; ++k) {
        const int base = index0[4 * k];
        for (int j = 0; j < 4; ++j) {
            const int x = 4 * k + j;
            const auto offset = static_cast<std::uint8_t>(index0[x] - base);
            controls[16 * k + 4 * j] = offset;
            // A control byte with its top bit set writes zero, which widens each picked sample to
            // 16 bits. An output 3 samples after the base with weight 64 gets the controls 3,
            // 0x80, 4, 0x80 and the weights 192 and 64.
            controls[16 * k + 4 * j + 1] = 0x80;
            controls[16 * k + 4 * j + 2] = static_cast<std::uint8_t>(offset + 1);
            controls[16 * k + 4 * j + 3] = 0x80;
            weights[8 * k + 2 * j] = static_cast<std::int16_t>(256 - weight[x]);
            weights[8 * k + 2 * j + 1] = static_cast<std::int16_t>(weight[x]);
        }
    }
    return steps;
}

// C is the number of interleaved bytes per pixel; sizes and rectangles count pixels, steps count
// bytes. Source rows are still read after output rows have been written, so the two pictures must
// not overlap.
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
    // Written as a negated comparison so that NaN is refused along with zero and negative factors.
    if (!(xFactor > 0.0) || !(yFactor > 0.0) || !std::isfinite(xFactor) || !std::isfinite(yFactor))
        return primBadArgErr;
    // Clip the source rectangle to the picture.
    const long long x0 = std::max<long long>(srcRoi.x, 0);
    // Clipping is done in 64 bits because x + width may exceed an int. The factors are not
    // adjusted for it: destination pixel 0 maps to the clipped corner, and what falls past the
    // clipped edge repeats the last sample.
    const long long y0 = std::max<long long>(srcRoi.y, 0);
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
        // No source row has index -1, so the first output row is always built from the source and
        // never copied from memory before dst.
        int lastRow = -1;
        for (int y = 0; y < dstRoi.height; ++y) {
            std::uint8_t* __restrict out = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
            // When enlarging, several output rows share a source row; doubling the height gives 0,
            // 0, 1, 1, and each repeat is a plain copy of the output row above.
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
    std::vector<std::uint16_t> rowA(rowLen), rowB(rowLen);
    // The source rows now held in rowA and rowB, with -1 for none.
    int rowAIndex = -1, rowBIndex = -1;
    // One channel: the leading outputs go through the vector pass where the processor has it.
    int vectorSteps = 0;
    std::vector<std::uint8_t> controls;
    std::vector<std::int16_t> pairWeights;
#ifdef REEL_RESIZE_SSSE3
    // Stays at 0 steps for three channels or without SSSE3, and the scalar loop then makes the
    // whole row.
    if (C == 1 && hasSsse3())
        vectorSteps = linearSteps(mx.index0, mx.weight, sw, controls, pairWeights);
#endif
    // Scales one source row into 16-bit values with 8 fraction bits, at most 255 x 256 = 65280.
    // The scalar loop goes on where the vector pass stopped and gives the same exact sums, so the
    // seam does not show.
    auto horizontal = [&](int sy, std::vector<std::uint16_t>& row) {
        const std::uint8_t* __restrict in = origin + static_cast<std::ptrdiff_t>(sy) * srcStep;
        std::uint16_t* __restrict out = row.data();
        int x = 0;
#ifdef REEL_RESIZE_SSSE3
        if (vectorSteps > 0)
            x = horizontalLinearSsse3(in, mx.index0.data(), controls.data(), pairWeights.data(), out,
                                      vectorSteps);
#endif
        for (; x < dstRoi.width; ++x) {
            const int a = mx.index0[x] * C, b = mx.index1[x] * C;
            const unsigned wb = mx.weight[x], wa = 256 - wb;
            for (int c = 0; c < C; ++c)
                out[x * C + c] = static_cast<std::uint16_t>(in[a + c] * wa + in[b + c] * wb);
        }
    };
    for (int y = 0; y < dstRoi.height; ++y) {
        const int sa = my.index0[y], sb = my.index1[y];
        // The upper row is settled first: moving down by one source row turns the old lower row
        // into the new upper one, and the swap saves scaling it again. Refreshing rowB first would
        // lose it. On the last source row both indexes are equal and both buffers hold that row.
        if (sa != rowAIndex) {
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
    // The upper limit keeps the rounding below from wrapping to a small size.
    if (bytes < 1 || bytes > std::numeric_limits<std::size_t>::max() - 64)
        return nullptr;
    // The size given to aligned_alloc is made a multiple of the alignment, so 33 bytes become 64.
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

// Here len counts 32-bit values, not bytes.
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
    // Rows are moved from top to bottom. Overlap within a row is handled, but a destination row
    // must not cover a source row that is still to be read.
    for (int y = 0; y < roi.height; ++y)
        std::memmove(dst + static_cast<std::ptrdiff_t>(y) * dstStep,
                     src + static_cast<std::ptrdiff_t>(y) * srcStep, static_cast<std::size_t>(roi.width));
    return primOk;
}

int ImagePrimitives::addC8uC1IR(std::uint8_t value, std::uint8_t* srcDst, int step, PrimSize roi) {
    const unsigned v = value;
    return applyInPlace(srcDst, step, roi, [v](std::uint8_t s) {
        // The sum is formed in a wider type, so 250 + 10 is seen as 260 and becomes 255 instead of
        // wrapping to 4.
        const unsigned r = s + v;
        return static_cast<std::uint8_t>(r > 255 ? 255 : r);
    });
}

int ImagePrimitives::subC8uC1IR(std::uint8_t value, std::uint8_t* srcDst, int step, PrimSize roi) {
    const int v = value;
    return applyInPlace(srcDst, step, roi, [v](std::uint8_t s) {
        // Signed arithmetic lets 5 - 10 show up as -5 and become 0.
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

// The three bytes of a pixel share one index and weight, so channels never mix. Steps must be at
// least three times the width in pixels.
int ImagePrimitives::resize8uC3R(const std::uint8_t* src, PrimSize srcSize, int srcStep, PrimRect srcRoi,
                                 std::uint8_t* dst, int dstStep, PrimSize dstRoi, double xFactor,
                                 double yFactor, int interpolation) {
    return resizeImpl<3>(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, xFactor, yFactor,
                         interpolation);
}

} // namespace Vorel
