/*
 * Rebuilds picture rows with short vertical filters, by three routes that give the same bytes. run
 * filters a packed picture into another with plain loops, runInPlace overwrites the picture
 * itself, and runFromPlanes reads three strided planes into a packed picture. The last two share
 * the row kernels, and runPlaneInPlace passes most methods on to runPlaneFrom with the plane as
 * both source and target. Each route handles luma at full size, then V and U at half size, placed
 * by Yv12Layout. runInPlace keeps scratch rows in the object, so one object must not run it on two
 * threads at once.
 */
#include "platform/PictureDeinterlacer.h"

#include "platform/Yv12Layout.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vorel::codec {

namespace {

inline uint8_t clip(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Row pointer with the index clamped into the plane.
inline const uint8_t* row(const uint8_t* p, int w, int h, int y) {
    return p + static_cast<size_t>(std::clamp(y, 0, h - 1)) * w;
}

// Row of the first field nearest to y from the given side: keeps interpolation inside one field.
inline const uint8_t* fieldRow(const uint8_t* p, int w, int h, int y) {
    // The last even row: 4 for 5 rows, 2 for 4 rows. With 4 rows, row 3 asks for row 4 below and
    // gets row 2, the same row as above it.
    const int lastEven = (h - 1) & ~1;
    return p + static_cast<size_t>(std::clamp(y, 0, lastEven)) * w;
}

// Row of the second field nearest to y (y odd), or the row itself when the plane has no other.
inline const uint8_t* secondFieldRow(const uint8_t* p, int w, int h, int y) {
    // The last odd row is 3 for both 4 and 5 rows; for 5 rows the expression first gives 5, which
    // is past the plane, hence the step back by 2. The plane needs at least 2 rows, or the clamp
    // bounds would be reversed; the loops over odd rows ensure that.
    const int lastOdd = (h - 1) | 1;
    return p + static_cast<size_t>(std::clamp(y, 1, lastOdd > h - 1 ? lastOdd - 2 : lastOdd)) * w;
}

// Row kernels of the in-place path: n samples each, 16 at a time where SSE2 is there, the same integer
// arithmetic as the reference (rounding, clipping) so that both give the same bytes.
#if defined(__SSE2__)
inline __m128i load(const uint8_t* p) {
    // Unaligned access, because packed rows start at multiples of the width, whatever that is.
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i lo16(__m128i v) {
    // Interleaving with zeros widens the low 8 samples to 16 bits, so that sums above 255 do not
    // wrap.
    return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}
inline __m128i hi16(__m128i v) {
    return _mm_unpackhi_epi8(v, _mm_setzero_si128());
}
#endif

void averageRow(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
    int x = 0;
#if defined(__SSE2__)
    // The vector loop stops at the last full 16 samples and the scalar loop finishes the row, so
    // nothing past n is read or written. _mm_avg_epu8 rounds up as the scalar form does: 3 and 4
    // give 4.
    for (; x + 16 <= n; x += 16)
        store(d + x, _mm_avg_epu8(load(a + x), load(b + x)));
#endif
    for (; x < n; ++x)
        d[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
}

// d may be c.
void medianRow(uint8_t* d, const uint8_t* a, const uint8_t* b, const uint8_t* c, int n) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= n; x += 16) {
        const __m128i va = load(a + x), vb = load(b + x);
        // The median is the larger of min(a, b) and min(max(a, b), c): 10, 50 and 90 give max(10,
        // min(50, 90)) = 50. Each step loads its samples before it stores, which is what lets d be
        // c.
        store(d + x, _mm_max_epu8(_mm_min_epu8(va, vb), _mm_min_epu8(_mm_max_epu8(va, vb), load(c + x))));
    }
#endif
    for (; x < n; ++x) {
        const int va = a[x], vb = b[x], m = c[x];
        d[x] = static_cast<uint8_t>(std::max(std::min(va, vb), std::min(std::max(va, vb), m)));
    }
}

// (a + 2c + b + 2) / 4.
void blendRow(uint8_t* d, const uint8_t* a, const uint8_t* c, const uint8_t* b, int n) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i two = _mm_set1_epi16(2);
    // The largest sum is 4 x 255 + 2 = 1022, which fits 16 bits, and its quarter is at most 255,
    // so the pack does not change any value.
    for (; x + 16 <= n; x += 16) {
        const __m128i va = load(a + x), vb = load(b + x), vc = load(c + x);
        const __m128i l = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(lo16(va), lo16(vb)), _mm_add_epi16(_mm_slli_epi16(lo16(vc), 1), two)),
            2);
        const __m128i h = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(hi16(va), hi16(vb)), _mm_add_epi16(_mm_slli_epi16(hi16(vc), 1), two)),
            2);
        store(d + x, _mm_packus_epi16(l, h));
    }
#endif
    for (; x < n; ++x)
        d[x] = static_cast<uint8_t>((a[x] + 2 * c[x] + b[x] + 2) >> 2);
}

// (9 (a1 + b1) - a3 - b3 + 8) / 16, clipped.
void cubicRow(uint8_t* d, const uint8_t* a3, const uint8_t* a1, const uint8_t* b1, const uint8_t* b3, int n) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i eight = _mm_set1_epi16(8);
    // Nine times the sum is made as 8s + s. The result can leave the byte range on both sides:
    // inner rows of 255 with outer rows of 0 give 4598 >> 4 = 287, and the reverse gives -32. The
    // shift must therefore be arithmetic, and the saturating pack then clips to 255 and 0 as clip
    // does.
    auto half = [&](__m128i p3, __m128i p1, __m128i q1, __m128i q3) {
        const __m128i s = _mm_add_epi16(p1, q1);
        const __m128i nine = _mm_add_epi16(_mm_slli_epi16(s, 3), s);
        return _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(nine, eight), _mm_add_epi16(p3, q3)), 4);
    };
    for (; x + 16 <= n; x += 16) {
        const __m128i p3 = load(a3 + x), p1 = load(a1 + x), q1 = load(b1 + x), q3 = load(b3 + x);
        store(d + x, _mm_packus_epi16(half(lo16(p3), lo16(p1), lo16(q1), lo16(q3)),
                                      half(hi16(p3), hi16(p1), hi16(q1), hi16(q3))));
    }
#endif
    for (; x < n; ++x)
        d[x] = clip((9 * (a1[x] + b1[x]) - a3[x] - b3[x] + 8) >> 4);
}

// (4 (a1 + b1) + 2c - a2 - b2 + 4) / 8, clipped.
void fiveTapRow(uint8_t* d, const uint8_t* a2, const uint8_t* a1, const uint8_t* c, const uint8_t* b1,
                const uint8_t* b2, int n) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi16(4);
    // Sums lie between -506 and 2554, so signed 16 bits suffice. After the arithmetic shift they
    // span -64 to 319, and the pack saturates them like clip.
    auto half = [&](__m128i p2, __m128i p1, __m128i m, __m128i q1, __m128i q2) {
        const __m128i s = _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(p1, q1), 2), _mm_slli_epi16(m, 1));
        return _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(s, four), _mm_add_epi16(p2, q2)), 3);
    };
    for (; x + 16 <= n; x += 16) {
        const __m128i p2 = load(a2 + x), p1 = load(a1 + x), m = load(c + x), q1 = load(b1 + x),
                      q2 = load(b2 + x);
        store(d + x, _mm_packus_epi16(half(lo16(p2), lo16(p1), lo16(m), lo16(q1), lo16(q2)),
                                      half(hi16(p2), hi16(p1), hi16(m), hi16(q1), hi16(q2))));
    }
#endif
    for (; x < n; ++x)
        d[x] = clip((4 * (a1[x] + b1[x]) + 2 * c[x] - a2[x] - b2[x] + 4) >> 3);
}

} // namespace

// The source must stay unmodified throughout, since each row is computed from original neighbours;
// that is why src and dst may not overlap.
void PictureDeinterlacer::runPlane(uint32_t method, const uint8_t* src, uint8_t* dst, int w, int h) {
    const size_t W = static_cast<size_t>(w);
    if (method == Blend) {
        for (int y = 0; y < h; ++y) {
            // At the edges the missing neighbour is the row itself, so a plane of one row comes
            // out unchanged: (4c + 2) >> 2 = c.
            const uint8_t* a = row(src, w, h, y - 1);
            const uint8_t* c = row(src, w, h, y);
            const uint8_t* b = row(src, w, h, y + 1);
            uint8_t* d = dst + y * W;
            for (int x = 0; x < w; ++x)
                d[x] = static_cast<uint8_t>((a[x] + 2 * c[x] + b[x] + 2) >> 2);
        }
        return;
    }
    // Even rows pass through untouched; the loop after this one fills in the odd rows only.
    for (int y = 0; y < h; y += 2)
        std::memcpy(dst + y * W, src + y * W, W);
    for (int y = 1; y < h; y += 2) {
        uint8_t* d = dst + y * W;
        const uint8_t* above = fieldRow(src, w, h, y - 1);
        const uint8_t* below = fieldRow(src, w, h, y + 1);
        switch (method) {
        case LineDoubling:
            std::memcpy(d, above, W);
            break;
        case Linear:
            for (int x = 0; x < w; ++x)
                d[x] = static_cast<uint8_t>((above[x] + below[x] + 1) >> 1);
            break;
        case Median: {
            const uint8_t* c = src + y * W;
            for (int x = 0; x < w; ++x) {
                const int a = above[x], b = below[x], m = c[x];
                d[x] = static_cast<uint8_t>(std::max(std::min(a, b), std::min(std::max(a, b), m)));
            }
            break;
        }
        case Cubic: {
            // y - 3 and y + 3 are even for odd y, and the clamp ends on even rows too, so all four
            // taps stay in the first field. In a plane of 6 rows, row 5 uses rows 2, 4, 4 and 4.
            const uint8_t* a3 = fieldRow(src, w, h, y - 3);
            const uint8_t* b3 = fieldRow(src, w, h, y + 3);
            for (int x = 0; x < w; ++x)
                d[x] = clip((9 * (above[x] + below[x]) - a3[x] - b3[x] + 8) >> 4);
            break;
        }
        case FiveTap: {
            // The outer taps come from the odd rows and fall back to row y itself at the top and
            // bottom.
            const uint8_t* a2 = secondFieldRow(src, w, h, y - 2);
            const uint8_t* c = src + y * W;
            const uint8_t* b2 = secondFieldRow(src, w, h, y + 2);
            for (int x = 0; x < w; ++x)
                d[x] = clip((4 * (above[x] + below[x]) + 2 * c[x] - a2[x] - b2[x] + 4) >> 3);
            break;
        }
        default:
            std::memcpy(d, src + y * W, W);
            break;
        }
    }
}

bool PictureDeinterlacer::run(const uint8_t* src, uint8_t* dst, int width, int height) const {
    if (!src || !dst || width < 1 || height < 1 || method_ == None)
        return false;
    const Yv12Layout layout(width, height);
    // Chroma sizes round down, so a width of 5 has 2 chroma samples per row, and a picture one
    // sample wide or high has no chroma to process.
    const int cw = width / 2, ch = height / 2;
    runPlane(method_, src, dst, width, height);
    if (cw > 0 && ch > 0) {
        runPlane(method_, src + layout.vOffset(), dst + layout.vOffset(), cw, ch);
        runPlane(method_, src + layout.uOffset(), dst + layout.uOffset(), cw, ch);
    }
    return true;
}

} // namespace Vorel::codec

namespace Vorel::codec {

void PictureDeinterlacer::runPlaneInPlace(uint8_t* p, int w, int h) {
    const size_t W = static_cast<size_t>(w);
    auto rowAt = [&](int y) { return p + static_cast<size_t>(y) * W; };
    // The luma plane comes first and is the widest, so the chroma calls find enough room. The row
    // pointers are taken after the resize, which may move the storage.
    if (rows_.size() < 2 * W)
        rows_.resize(2 * W);
    // Originals of rows about to be overwritten that a later row still reads.
    uint8_t* previous = rows_.data();
    uint8_t* current = previous + W;
    if (method_ == Blend) {
        for (int y = 0; y < h; ++y) {
            // Row y is saved before it is overwritten, because row y + 1 still needs its original
            // as the row above. The row below has not been written yet and can be read in place.
            std::memcpy(current, rowAt(y), W);
            blendRow(rowAt(y), y == 0 ? current : previous, current, y + 1 < h ? rowAt(y + 1) : current, w);
            // Only the pointers change places: this row's original becomes the previous one, and
            // the older copy is free for reuse.
            std::swap(previous, current);
        }
        return;
    }
    // Only the second field changes, and every method but five-tap reads the first field alone (and the
    // row itself, median, before writing it): those run as from a source plane that is the plane itself.
    if (method_ != FiveTap) {
        runPlaneFrom(p, static_cast<ptrdiff_t>(W), p, w, h);
        return;
    }
    const int lastEven = (h - 1) & ~1;
    const int lastOdd = (h - 1) | 1;
    const int maxOdd = lastOdd > h - 1 ? lastOdd - 2 : lastOdd;
    for (int y = 1; y < h; y += 2) {
        uint8_t* d = rowAt(y);
        // Five-tap reads odd rows on both sides. Row y - 2 is already rebuilt, so its original
        // comes from previous; row y + 2 is still original, and even rows are not written at all.
        std::memcpy(current, d, W);
        // Row 1 has no odd row above it and uses its own original instead, as the last odd row
        // does for the one below.
        fiveTapRow(d, y == 1 ? current : previous, rowAt(y - 1), current, rowAt(std::min(y + 1, lastEven)),
                   y + 2 <= maxOdd ? rowAt(y + 2) : current, w);
        std::swap(previous, current);
    }
}

bool PictureDeinterlacer::runInPlace(uint8_t* picture, int width, int height) {
    if (!picture || width < 1 || height < 1 || method_ == None)
        return false;
    const Yv12Layout layout(width, height);
    const int cw = width / 2, ch = height / 2;
    runPlaneInPlace(picture, width, height);
    if (cw > 0 && ch > 0) {
        runPlaneInPlace(picture + layout.vOffset(), cw, ch);
        runPlaneInPlace(picture + layout.uOffset(), cw, ch);
    }
    return true;
}

// runPlaneInPlace's rows, read from the source plane instead of from kept copies.
void PictureDeinterlacer::runPlaneFrom(const uint8_t* src, ptrdiff_t stride, uint8_t* dst, int w,
                                       int h) const {
    const size_t W = static_cast<size_t>(w);
    // The signed stride may be larger than w, which skips padding, or negative, for a plane whose
    // rows are stored bottom up.
    auto in = [&](int y) { return src + static_cast<ptrdiff_t>(y) * stride; };
    auto out = [&](int y) { return dst + static_cast<size_t>(y) * W; };
    // Blend reads the original row above, so it needs a source apart from dst; runPlaneInPlace
    // handles its own blend for that reason.
    if (method_ == Blend) {
        for (int y = 0; y < h; ++y)
            blendRow(out(y), in(std::max(y - 1, 0)), in(y), in(std::min(y + 1, h - 1)), w);
        return;
    }
    const int lastEven = (h - 1) & ~1;
    const int lastOdd = (h - 1) | 1;
    const int maxOdd = lastOdd > h - 1 ? lastOdd - 2 : lastOdd;
    // When the plane is its own source, the even rows are already in place.
    if (dst != src)
        for (int y = 0; y < h; y += 2)
            std::memcpy(out(y), in(y), W);
    for (int y = 1; y < h; y += 2) {
        uint8_t* d = out(y);
        const uint8_t* above = in(y - 1);
        // With an even row count the last odd row has nothing below, so the bound returns the row
        // above it and Linear then just repeats that row.
        const uint8_t* below = in(std::min(y + 1, lastEven));
        switch (method_) {
        case LineDoubling:
            std::memcpy(d, above, W);
            break;
        case Linear:
            averageRow(d, above, below, w);
            break;
        case Median:
            medianRow(d, above, below, in(y), w);
            break;
        case Cubic:
            cubicRow(d, in(std::max(y - 3, 0)), above, below, in(std::min(y + 3, lastEven)), w);
            break;
        case FiveTap:
            // At the top and bottom the row stands in for its missing odd neighbour, matching
            // secondFieldRow. In a plane of 5 rows, row 3 is the last odd one and uses itself as
            // the lower outer tap.
            fiveTapRow(d, in(y == 1 ? y : y - 2), above, in(y), below, in(y + 2 <= maxOdd ? y + 2 : y), w);
            break;
        default:
            if (d != in(y))
                std::memcpy(d, in(y), W);
            break;
        }
    }
}

bool PictureDeinterlacer::runFromPlanes(const uint8_t* y, ptrdiff_t yStride, const uint8_t* v,
                                        ptrdiff_t vStride, const uint8_t* u, ptrdiff_t uStride, uint8_t* dst,
                                        int width, int height) const {
    if (!y || !v || !u || !dst || width < 1 || height < 1 || method_ == None)
        return false;
    const Yv12Layout layout(width, height);
    const int cw = width / 2, ch = height / 2;
    // The strides apply to the sources only; dst is written with packed rows, so its V and U
    // offsets come from the layout while v and u already point at their own planes.
    runPlaneFrom(y, yStride, dst, width, height);
    if (cw > 0 && ch > 0) {
        runPlaneFrom(v, vStride, dst + layout.vOffset(), cw, ch);
        runPlaneFrom(u, uStride, dst + layout.uOffset(), cw, ch);
    }
    return true;
}

} // namespace Vorel::codec
