#include "media/h263/H263BlockKit.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <emmintrin.h>
#define REEL_H263_SSE2 1
#endif

namespace Vorel::codec::h263 {

namespace {

constexpr int W1 = 2841; // 2048 sqrt(2) cos(k pi / 16)
constexpr int W2 = 2676;
constexpr int W3 = 2408;
constexpr int W5 = 1609;
constexpr int W6 = 1108;
constexpr int W7 = 565;

// The 181/256 (1/sqrt 2) rotation; in 64 bits because hostile coefficients make the sums large.
inline int rotate(int a) {
    return int((181 * int64_t(a) + 128) >> 8);
}

// The clamps of the transform's output (-256..255) and of pixels.
inline int16_t clip9(int v) {
    return int16_t(std::clamp(v, -256, 255));
}
inline uint8_t clip8(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

// One row of the transform in place, kept in 16 bits; a row with only its first coefficient is that
// coefficient scaled.
inline void rowPass(int16_t* p) {
    int x1 = p[4] * 2048;
    int x2 = p[6];
    int x3 = p[2];
    int x4 = p[1];
    int x5 = p[7];
    int x6 = p[5];
    int x7 = p[3];
    if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
        const int16_t v = int16_t(p[0] * 8);
        for (int k = 0; k < 8; ++k)
            p[k] = v;
        return;
    }
    int x0 = p[0] * 2048 + 128;
    int x8 = W7 * (x4 + x5);
    x4 = x8 + (W1 - W7) * x4;
    x5 = x8 - (W1 + W7) * x5;
    x8 = W3 * (x6 + x7);
    x6 = x8 - (W3 - W5) * x6;
    x7 = x8 - (W3 + W5) * x7;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2);
    x2 = x1 - (W2 + W6) * x2;
    x3 = x1 + (W2 - W6) * x3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = rotate(x4 + x5);
    x4 = rotate(x4 - x5);
    p[0] = int16_t((x7 + x1) >> 8);
    p[1] = int16_t((x3 + x2) >> 8);
    p[2] = int16_t((x0 + x4) >> 8);
    p[3] = int16_t((x8 + x6) >> 8);
    p[4] = int16_t((x8 - x6) >> 8);
    p[5] = int16_t((x0 - x4) >> 8);
    p[6] = int16_t((x3 - x2) >> 8);
    p[7] = int16_t((x7 - x1) >> 8);
}

// Separable 8 x 8 integer inverse transform (Chen-Wang), rows then columns; the rows are kept in 16
// bits and the columns clipped to -256..255. Rows whose bit in `rows` is clear hold only zeros and stay
// zero through the row pass; when only the first row has coefficients every column is a constant.
void idct(int16_t* blk, unsigned rows) {
    for (int r = 0; r < 8; ++r)
        if (rows & (1u << r))
            rowPass(blk + 8 * r);
    if (rows == 1) {
        for (int c = 0; c < 8; ++c) {
            const int16_t v = clip9((blk[c] + 32) >> 6);
            for (int k = 0; k < 8; ++k)
                blk[8 * k + c] = v;
        }
        return;
    }
    for (int c = 0; c < 8; ++c) {
        int16_t* p = blk + c;
        int x1 = p[8 * 4] * 256;
        int x2 = p[8 * 6];
        int x3 = p[8 * 2];
        int x4 = p[8 * 1];
        int x5 = p[8 * 7];
        int x6 = p[8 * 5];
        int x7 = p[8 * 3];
        if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
            const int16_t v = clip9((p[0] + 32) >> 6);
            for (int k = 0; k < 8; ++k)
                p[8 * k] = v;
            continue;
        }
        int x0 = p[0] * 256 + 8192;
        int x8 = W7 * (x4 + x5) + 4;
        x4 = (x8 + (W1 - W7) * x4) >> 3;
        x5 = (x8 - (W1 + W7) * x5) >> 3;
        x8 = W3 * (x6 + x7) + 4;
        x6 = (x8 - (W3 - W5) * x6) >> 3;
        x7 = (x8 - (W3 + W5) * x7) >> 3;
        x8 = x0 + x1;
        x0 -= x1;
        x1 = W6 * (x3 + x2) + 4;
        x2 = (x1 - (W2 + W6) * x2) >> 3;
        x3 = (x1 + (W2 - W6) * x3) >> 3;
        x1 = x4 + x6;
        x4 -= x6;
        x6 = x5 + x7;
        x5 -= x7;
        x7 = x8 + x3;
        x8 -= x3;
        x3 = x0 + x2;
        x0 -= x2;
        x2 = rotate(x4 + x5);
        x4 = rotate(x4 - x5);
        p[8 * 0] = clip9((x7 + x1) >> 14);
        p[8 * 1] = clip9((x3 + x2) >> 14);
        p[8 * 2] = clip9((x0 + x4) >> 14);
        p[8 * 3] = clip9((x8 + x6) >> 14);
        p[8 * 4] = clip9((x8 - x6) >> 14);
        p[8 * 5] = clip9((x0 - x4) >> 14);
        p[8 * 6] = clip9((x3 - x2) >> 14);
        p[8 * 7] = clip9((x7 - x1) >> 14);
    }
}

void putPortable(int16_t* block, unsigned rows, uint8_t* dst, int stride) {
    idct(block, rows);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            dst[r * stride + c] = clip8(block[r * 8 + c]);
}

void addPortable(int16_t* block, unsigned rows, uint8_t* dst, int stride) {
    idct(block, rows);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            dst[r * stride + c] = clip8(dst[r * stride + c] + block[r * 8 + c]);
}

template <int N>
void averagePortable(const uint8_t* src, int srcStride, int hx, int hy, uint8_t* dst, int stride) {
    if (!hx && !hy) {
        for (int r = 0; r < N; ++r)
            std::memcpy(dst + r * stride, src + r * srcStride, size_t(N));
    } else if (hx && !hy) {
        for (int r = 0; r < N; ++r) {
            const uint8_t* s = src + r * srcStride;
            for (int c = 0; c < N; ++c)
                dst[r * stride + c] = uint8_t((s[c] + s[c + 1] + 1) >> 1);
        }
    } else if (!hx && hy) {
        for (int r = 0; r < N; ++r) {
            const uint8_t* s = src + r * srcStride;
            for (int c = 0; c < N; ++c)
                dst[r * stride + c] = uint8_t((s[c] + s[c + srcStride] + 1) >> 1);
        }
    } else {
        for (int r = 0; r < N; ++r) {
            const uint8_t* s = src + r * srcStride;
            for (int c = 0; c < N; ++c)
                dst[r * stride + c] =
                    uint8_t((s[c] + s[c + 1] + s[c + srcStride] + s[c + srcStride + 1] + 2) >> 2);
        }
    }
}

constexpr BlockKit kPortable{putPortable, addPortable, averagePortable<16>, averagePortable<8>, "portable"};

#ifdef REEL_H263_SSE2

// The transform with 8 rows (or columns) side by side, four 32-bit lanes per half. Each butterfly
// product pair is one multiply-add of two 16-bit inputs: the pass's products regrouped so that every
// input is multiplied once, which gives the same integers as the portable form.
inline __m128i pair(int a, int b) {
    return _mm_set_epi16(int16_t(b), int16_t(a), int16_t(b), int16_t(a), int16_t(b), int16_t(a), int16_t(b),
                         int16_t(a));
}

// (181 a + 128) >> 8 without 64-bit lanes: a = 256 h + l with 0 <= l < 256, so the result is
// 181 h + ((181 l + 128) >> 8), and neither product leaves 32 bits.
inline __m128i rotate4(__m128i a) {
    const __m128i h = _mm_srai_epi32(a, 8);
    const __m128i l = _mm_and_si128(a, _mm_set1_epi32(255));
    const __m128i h181 =
        _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(h, _mm_slli_epi32(h, 2)),
                                    _mm_add_epi32(_mm_slli_epi32(h, 4), _mm_slli_epi32(h, 5))),
                      _mm_slli_epi32(h, 7));
    const __m128i l181 =
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(l, _mm_set1_epi32(181)), _mm_set1_epi32(128)), 8);
    return _mm_add_epi32(h181, l181);
}

// One pass over four lanes; in[k] are the interleaved 16-bit inputs (0,4), (1,7), (5,3), (2,6). Column
// passes round the products to three fewer bits.
template <bool Column>
inline void pass4(__m128i p04, __m128i p17, __m128i p53, __m128i p26, __m128i out[8]) {
    constexpr int dcScale = Column ? 256 : 2048;
    const __m128i dcRound = _mm_set1_epi32(Column ? 8192 : 128);
    auto product = [](__m128i v, __m128i k) {
        const __m128i p = _mm_madd_epi16(v, k);
        return Column ? _mm_srai_epi32(_mm_add_epi32(p, _mm_set1_epi32(4)), 3) : p;
    };
    __m128i x8 = _mm_add_epi32(_mm_madd_epi16(p04, pair(dcScale, dcScale)), dcRound);
    __m128i x0 = _mm_add_epi32(_mm_madd_epi16(p04, pair(dcScale, -dcScale)), dcRound);
    __m128i x4 = product(p17, pair(W1, W7));
    __m128i x5 = product(p17, pair(W7, -W1));
    __m128i x6 = product(p53, pair(W5, W3));
    __m128i x7 = product(p53, pair(W3, -W5));
    __m128i x2 = product(p26, pair(W6, -W2));
    __m128i x3 = product(p26, pair(W2, W6));
    __m128i x1 = _mm_add_epi32(x4, x6);
    x4 = _mm_sub_epi32(x4, x6);
    x6 = _mm_add_epi32(x5, x7);
    x5 = _mm_sub_epi32(x5, x7);
    x7 = _mm_add_epi32(x8, x3);
    x8 = _mm_sub_epi32(x8, x3);
    x3 = _mm_add_epi32(x0, x2);
    x0 = _mm_sub_epi32(x0, x2);
    x2 = rotate4(_mm_add_epi32(x4, x5));
    x4 = rotate4(_mm_sub_epi32(x4, x5));
    out[0] = _mm_add_epi32(x7, x1);
    out[1] = _mm_add_epi32(x3, x2);
    out[2] = _mm_add_epi32(x0, x4);
    out[3] = _mm_add_epi32(x8, x6);
    out[4] = _mm_sub_epi32(x8, x6);
    out[5] = _mm_sub_epi32(x0, x4);
    out[6] = _mm_sub_epi32(x3, x2);
    out[7] = _mm_sub_epi32(x7, x1);
}

inline void transpose8(__m128i v[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
    const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
    const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
    const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a4, a6), b3 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b4 = _mm_unpacklo_epi32(a1, a3), b5 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    v[0] = _mm_unpacklo_epi64(b0, b2);
    v[1] = _mm_unpackhi_epi64(b0, b2);
    v[2] = _mm_unpacklo_epi64(b1, b3);
    v[3] = _mm_unpackhi_epi64(b1, b3);
    v[4] = _mm_unpacklo_epi64(b4, b6);
    v[5] = _mm_unpackhi_epi64(b4, b6);
    v[6] = _mm_unpacklo_epi64(b5, b7);
    v[7] = _mm_unpackhi_epi64(b5, b7);
}

// Runs one pass over all eight lanes of v (v[k] = input k of each lane) and leaves output k of each lane
// in v[k], as 16-bit values: truncated after the row pass, clamped to -256..255 after the column pass.
template <bool Column>
inline void pass8(__m128i v[8]) {
    __m128i lo[8], hi[8];
    pass4<Column>(_mm_unpacklo_epi16(v[0], v[4]), _mm_unpacklo_epi16(v[1], v[7]),
                  _mm_unpacklo_epi16(v[5], v[3]), _mm_unpacklo_epi16(v[2], v[6]), lo);
    pass4<Column>(_mm_unpackhi_epi16(v[0], v[4]), _mm_unpackhi_epi16(v[1], v[7]),
                  _mm_unpackhi_epi16(v[5], v[3]), _mm_unpackhi_epi16(v[2], v[6]), hi);
    for (int k = 0; k < 8; ++k) {
        if (Column) {
            const __m128i s = _mm_packs_epi32(_mm_srai_epi32(lo[k], 14), _mm_srai_epi32(hi[k], 14));
            v[k] = _mm_min_epi16(_mm_max_epi16(s, _mm_set1_epi16(-256)), _mm_set1_epi16(255));
        } else {
            // The low 16 bits of each sum shifted by 8, as the portable pass stores them.
            const __m128i l = _mm_srai_epi32(_mm_slli_epi32(lo[k], 8), 16);
            const __m128i h = _mm_srai_epi32(_mm_slli_epi32(hi[k], 8), 16);
            v[k] = _mm_packs_epi32(l, h);
        }
    }
}

inline void idctSse2(const int16_t* block, __m128i v[8]) {
    for (int r = 0; r < 8; ++r)
        v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
    transpose8(v); // v[k]: coefficient k of every row
    pass8<false>(v);
    transpose8(v); // v[j]: row j of the row pass's output
    pass8<true>(v);
}

// A block whose coefficients all lie in its first row: the row pass of that row, then every column is
// one value, (x + 32) >> 6 clamped. The saturating add only saturates where the clamp gives 255 anyway.
inline __m128i firstRowOnlySse2(int16_t* block) {
    rowPass(block);
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i v = _mm_srai_epi16(_mm_adds_epi16(r, _mm_set1_epi16(32)), 6);
    return _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-256)), _mm_set1_epi16(255));
}

void putSse2(int16_t* block, unsigned rows, uint8_t* dst, int stride) {
    if (rows == 1) {
        const __m128i px = _mm_packus_epi16(firstRowOnlySse2(block), _mm_setzero_si128());
        for (int r = 0; r < 8; ++r)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + r * stride), px);
        return;
    }
    __m128i v[8];
    idctSse2(block, v);
    for (int r = 0; r < 8; r += 2) {
        const __m128i px = _mm_packus_epi16(v[r], v[r + 1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + r * stride), px);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (r + 1) * stride), _mm_unpackhi_epi64(px, px));
    }
}

void addSse2(int16_t* block, unsigned rows, uint8_t* dst, int stride) {
    const __m128i zero = _mm_setzero_si128();
    if (rows == 1) {
        const __m128i v = firstRowOnlySse2(block);
        for (int r = 0; r < 8; ++r) {
            uint8_t* d = dst + r * stride;
            const __m128i px = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)), zero);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(_mm_add_epi16(px, v), zero));
        }
        return;
    }
    __m128i v[8];
    idctSse2(block, v);
    for (int r = 0; r < 8; ++r) {
        uint8_t* d = dst + r * stride;
        const __m128i px = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)), zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(_mm_add_epi16(px, v[r]), zero));
    }
}

// Loads N bytes (8 or 16).
template <int N>
inline __m128i loadRow(const uint8_t* p) {
    if constexpr (N == 16)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    else
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
template <int N>
inline void storeRow(uint8_t* p, __m128i v) {
    if constexpr (N == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// (a + b + c + d + 2) >> 2 of 16 bytes, in 16-bit lanes.
inline __m128i average4(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    auto sum = [&](auto unpack) {
        const __m128i s = _mm_add_epi16(_mm_add_epi16(unpack(a, zero), unpack(b, zero)),
                                        _mm_add_epi16(unpack(c, zero), unpack(d, zero)));
        return _mm_srli_epi16(_mm_add_epi16(s, two), 2);
    };
    return _mm_packus_epi16(sum([](__m128i x, __m128i z) { return _mm_unpacklo_epi8(x, z); }),
                            sum([](__m128i x, __m128i z) { return _mm_unpackhi_epi8(x, z); }));
}

// The rounded-up byte average of pavgb is (a + b + 1) >> 1, the half-pixel rule.
template <int N>
void averageSse2(const uint8_t* src, int srcStride, int hx, int hy, uint8_t* dst, int stride) {
    if (!hx && !hy) {
        for (int r = 0; r < N; ++r)
            storeRow<N>(dst + r * stride, loadRow<N>(src + r * srcStride));
    } else if (hx && !hy) {
        for (int r = 0; r < N; ++r) {
            const uint8_t* s = src + r * srcStride;
            storeRow<N>(dst + r * stride, _mm_avg_epu8(loadRow<N>(s), loadRow<N>(s + 1)));
        }
    } else if (!hx && hy) {
        __m128i above = loadRow<N>(src);
        for (int r = 0; r < N; ++r) {
            const __m128i below = loadRow<N>(src + (r + 1) * srcStride);
            storeRow<N>(dst + r * stride, _mm_avg_epu8(above, below));
            above = below;
        }
    } else {
        __m128i a0 = loadRow<N>(src), a1 = loadRow<N>(src + 1);
        for (int r = 0; r < N; ++r) {
            const uint8_t* s = src + (r + 1) * srcStride;
            const __m128i b0 = loadRow<N>(s), b1 = loadRow<N>(s + 1);
            storeRow<N>(dst + r * stride, average4(a0, a1, b0, b1));
            a0 = b0;
            a1 = b1;
        }
    }
}

constexpr BlockKit kSse2{putSse2, addSse2, averageSse2<16>, averageSse2<8>, "sse2"};

bool hasSse2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
#else
    return true;
#endif
}

#endif

const BlockKit& chooseKit() {
#ifdef REEL_H263_SSE2
    if (hasSse2())
        return kSse2;
#endif
    return kPortable;
}

} // namespace

const BlockKit& blockKit() {
    static const BlockKit& chosen = chooseKit();
    return chosen;
}

const BlockKit& portableBlockKit() {
    return kPortable;
}

const BlockKit* sse2BlockKit() {
#ifdef REEL_H263_SSE2
    return hasSse2() ? &kSse2 : nullptr;
#else
    return nullptr;
#endif
}

} // namespace Vorel::codec::h263
