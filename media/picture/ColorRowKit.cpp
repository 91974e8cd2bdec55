#include "media/picture/ColorRowKit.h"

#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define REEL_COLOR_SSSE3 1
#endif

namespace Vorel {

namespace {

int convertNothing(PackedFormat, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                   int, const YuvCoefficients&) {
    return 0;
}

constexpr ColorRowKit kPortable{convertNothing, "portable"};

#ifdef REEL_COLOR_SSSE3

#define REEL_SSSE3 __attribute__((target("ssse3")))
#define REEL_AVX2 __attribute__((target("avx2")))

// The fixed point: every term in 6 fractional bits. A chroma term x c / 2^16 (x in -128..127) is the high
// half of the 16-bit product of x << 8 with c / 4; a factor of 2 or more (blue) takes 64 x apart so that
// the multiplier fits 16 bits. Luma (Y - offset) times a scale of 1 to 2 is 64 (Y - offset) plus the
// high half of (Y - offset) << 7 times the scale's fraction. Each rounding is down by less than 1/64, so
// the result stays within one step of the 16.16 loop.
struct Multipliers {
    short red, greenU, greenV, blue, luma, lumaOffset;
    bool unscaled;
    // False where a coefficient does not fit this form (the portable loop then does the row).
    bool fits = true;
    explicit Multipliers(const YuvCoefficients& k) {
        auto quarter = [](int c) { return int(std::lround(c / 4.0)); };
        const int r = quarter(k.redCr), gu = quarter(k.greenCb), gv = quarter(k.greenCr),
                  b = quarter(k.blueCb) - 16384, l = k.yScale / 2 - 32768;
        fits = r >= 0 && r < 32768 && gu >= 0 && gu < 32768 && gv >= 0 && gv < 32768 && b >= 0 && b < 32768 &&
               l >= 0 && l < 32768 && k.yOffset >= 0 && k.yOffset < 256;
        red = short(r);
        greenU = short(gu);
        greenV = short(gv);
        blue = short(b);
        luma = short(l);
        lumaOffset = short(k.yOffset);
        unscaled = k.yScale == 65536;
    }
};

// The three channels of 16 (SSE) or 32 (AVX2) pixels from their luma and chroma: the clamped red, green and
// blue bytes in pixel order. The body is written once for both widths (each needs its own target). In the
// 256-bit form the unpacks work within each 128-bit half, so the chroma order (0-7 | 8-15) meets luma
// unpacked the same way (pixels 0-7 | 16-23 and 8-15 | 24-31), and the final pack restores pixel order.
#define REEL_CHANNELS_BODY                                                                                   \
    const T bias = set(128), half = set(32);                                                                 \
    const T u = sub(chroma(cb), bias), v = sub(chroma(cr), bias);                                            \
    const T u8 = shl<8>(u), v8 = shl<8>(v);                                                                  \
    const T rt = add(mulhi(v8, set(m.red)), half);                                                           \
    const T gt = sub(half, add(mulhi(u8, set(m.greenU)), mulhi(v8, set(m.greenV))));                         \
    const T bt = add(add(mulhi(u8, set(m.blue)), shl<6>(u)), half);                                          \
    const T y = bytes(ys);                                                                                   \
    const T d0 = sub(lo8(y), set(m.lumaOffset)), d1 = sub(hi8(y), set(m.lumaOffset));                        \
    T y0 = shl<6>(d0), y1 = shl<6>(d1);                                                                      \
    if (!m.unscaled) {                                                                                       \
        y0 = add(y0, mulhi(shl<7>(d0), set(m.luma)));                                                        \
        y1 = add(y1, mulhi(shl<7>(d1), set(m.luma)));                                                        \
    }                                                                                                        \
    r = packus(sar<6>(adds(y0, lo16(rt))), sar<6>(adds(y1, hi16(rt))));                                      \
    g = packus(sar<6>(adds(y0, lo16(gt))), sar<6>(adds(y1, hi16(gt))));                                      \
    b = packus(sar<6>(adds(y0, lo16(bt))), sar<6>(adds(y1, hi16(bt))));

struct V128 {
    using T = __m128i;
    static constexpr int pixels = 16;
    REEL_SSSE3 static T set(short v) { return _mm_set1_epi16(v); }
    REEL_SSSE3 static T chroma(const std::uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    }
    REEL_SSSE3 static T bytes(const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    REEL_SSSE3 static T lo8(T a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
    REEL_SSSE3 static T hi8(T a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
    REEL_SSSE3 static T lo16(T a) { return _mm_unpacklo_epi16(a, a); }
    REEL_SSSE3 static T hi16(T a) { return _mm_unpackhi_epi16(a, a); }
    REEL_SSSE3 static T add(T a, T b) { return _mm_add_epi16(a, b); }
    REEL_SSSE3 static T adds(T a, T b) { return _mm_adds_epi16(a, b); }
    REEL_SSSE3 static T sub(T a, T b) { return _mm_sub_epi16(a, b); }
    REEL_SSSE3 static T mulhi(T a, T b) { return _mm_mulhi_epi16(a, b); }
    template <int n>
    REEL_SSSE3 static T shl(T a) {
        return _mm_slli_epi16(a, n);
    }
    template <int n>
    REEL_SSSE3 static T sar(T a) {
        return _mm_srai_epi16(a, n);
    }
    REEL_SSSE3 static T packus(T a, T b) { return _mm_packus_epi16(a, b); }
    REEL_SSSE3 static void channels(const std::uint8_t* ys, const std::uint8_t* cb, const std::uint8_t* cr,
                                    const Multipliers& m, T& r, T& g, T& b) {
        REEL_CHANNELS_BODY
    }
};

struct V256 {
    using T = __m256i;
    static constexpr int pixels = 32;
    REEL_AVX2 static T set(short v) { return _mm256_set1_epi16(v); }
    // 16 chroma samples in order; the in-lane unpacks below then pair them with the right pixels.
    REEL_AVX2 static T chroma(const std::uint8_t* p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    REEL_AVX2 static T bytes(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    REEL_AVX2 static T lo8(T a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
    REEL_AVX2 static T hi8(T a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
    REEL_AVX2 static T lo16(T a) { return _mm256_unpacklo_epi16(a, a); }
    REEL_AVX2 static T hi16(T a) { return _mm256_unpackhi_epi16(a, a); }
    REEL_AVX2 static T add(T a, T b) { return _mm256_add_epi16(a, b); }
    REEL_AVX2 static T adds(T a, T b) { return _mm256_adds_epi16(a, b); }
    REEL_AVX2 static T sub(T a, T b) { return _mm256_sub_epi16(a, b); }
    REEL_AVX2 static T mulhi(T a, T b) { return _mm256_mulhi_epi16(a, b); }
    template <int n>
    REEL_AVX2 static T shl(T a) {
        return _mm256_slli_epi16(a, n);
    }
    template <int n>
    REEL_AVX2 static T sar(T a) {
        return _mm256_srai_epi16(a, n);
    }
    REEL_AVX2 static T packus(T a, T b) { return _mm256_packus_epi16(a, b); }
    REEL_AVX2 static void channels(const std::uint8_t* ys, const std::uint8_t* cb, const std::uint8_t* cr,
                                   const Multipliers& m, T& r, T& g, T& b) {
        REEL_CHANNELS_BODY
    }
};

// Stores 16 pixels from their red, green and blue bytes.
template <PackedFormat F>
REEL_SSSE3 inline void store16(std::uint8_t* o, __m128i r, __m128i g, __m128i bl) {
    const __m128i zero = _mm_setzero_si128();
    if constexpr (F == PackedFormat::bgr32 || F == PackedFormat::bgr24) {
        const __m128i bg0 = _mm_unpacklo_epi8(bl, g), bg1 = _mm_unpackhi_epi8(bl, g);
        const __m128i r0 = _mm_unpacklo_epi8(r, zero), r1 = _mm_unpackhi_epi8(r, zero);
        __m128i px[4] = {_mm_unpacklo_epi16(bg0, r0), _mm_unpackhi_epi16(bg0, r0),
                         _mm_unpacklo_epi16(bg1, r1), _mm_unpackhi_epi16(bg1, r1)};
        if constexpr (F == PackedFormat::bgr32) {
            for (int i = 0; i < 4; ++i)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * i), px[i]);
        } else {
            const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
            for (auto& p : px)
                p = _mm_shuffle_epi8(p, pack);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(px[0], _mm_slli_si128(px[1], 12)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                             _mm_or_si128(_mm_srli_si128(px[1], 4), _mm_slli_si128(px[2], 8)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32),
                             _mm_or_si128(_mm_srli_si128(px[2], 8), _mm_slli_si128(px[3], 4)));
        }
    } else {
        const __m128i top5 = _mm_set1_epi16(0xF8);
        auto word = [&](__m128i r16, __m128i g16, __m128i b16) {
            if constexpr (F == PackedFormat::bgr565)
                return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(r16, top5), 8),
                                                 _mm_slli_epi16(_mm_and_si128(g16, _mm_set1_epi16(0xFC)), 3)),
                                    _mm_srli_epi16(b16, 3));
            else
                return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(r16, top5), 7),
                                                 _mm_slli_epi16(_mm_and_si128(g16, top5), 2)),
                                    _mm_srli_epi16(b16, 3));
        };
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(o),
            word(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(bl, zero)));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(o + 16),
            word(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(bl, zero)));
    }
}

constexpr int bytesOf(PackedFormat f) {
    return f == PackedFormat::bgr24 ? 3 : f == PackedFormat::bgr32 ? 4 : 2;
}

template <PackedFormat F>
REEL_SSSE3 int rowsSsse3(const std::uint8_t* ys, const std::uint8_t* cb, const std::uint8_t* cr,
                         std::uint8_t* out, int pairs, const Multipliers& m) {
    const int blocks = pairs / 8;
    for (int b = 0; b < blocks; ++b) {
        __m128i r, g, bl;
        V128::channels(ys + 16 * b, cb + 8 * b, cr + 8 * b, m, r, g, bl);
        store16<F>(out + 16 * bytesOf(F) * b, r, g, bl);
    }
    return blocks * 8;
}

template <PackedFormat F>
REEL_AVX2 int rowsAvx2(const std::uint8_t* ys, const std::uint8_t* cb, const std::uint8_t* cr,
                       std::uint8_t* out, int pairs, const Multipliers& m) {
    const int blocks = pairs / 16;
    for (int b = 0; b < blocks; ++b) {
        __m256i r, g, bl;
        V256::channels(ys + 32 * b, cb + 16 * b, cr + 16 * b, m, r, g, bl);
        std::uint8_t* o = out + 32 * bytesOf(F) * b;
        store16<F>(o, _mm256_castsi256_si128(r), _mm256_castsi256_si128(g), _mm256_castsi256_si128(bl));
        store16<F>(o + 16 * bytesOf(F), _mm256_extracti128_si256(r, 1), _mm256_extracti128_si256(g, 1),
                   _mm256_extracti128_si256(bl, 1));
    }
    const int done = blocks * 16;
    return done +
           rowsSsse3<F>(ys + 2 * done, cb + done, cr + done, out + 2 * done * bytesOf(F), pairs - done, m);
}

template <bool Avx2>
int convertRows(PackedFormat format, const std::uint8_t* ys, const std::uint8_t* cb, const std::uint8_t* cr,
                std::uint8_t* out, int pairs, const YuvCoefficients& k) {
    const Multipliers m(k);
    if (!m.fits)
        return 0;
    switch (format) {
    case PackedFormat::bgr24:
        return Avx2 ? rowsAvx2<PackedFormat::bgr24>(ys, cb, cr, out, pairs, m)
                    : rowsSsse3<PackedFormat::bgr24>(ys, cb, cr, out, pairs, m);
    case PackedFormat::bgr32:
        return Avx2 ? rowsAvx2<PackedFormat::bgr32>(ys, cb, cr, out, pairs, m)
                    : rowsSsse3<PackedFormat::bgr32>(ys, cb, cr, out, pairs, m);
    case PackedFormat::bgr565:
        return Avx2 ? rowsAvx2<PackedFormat::bgr565>(ys, cb, cr, out, pairs, m)
                    : rowsSsse3<PackedFormat::bgr565>(ys, cb, cr, out, pairs, m);
    case PackedFormat::bgr555:
        return Avx2 ? rowsAvx2<PackedFormat::bgr555>(ys, cb, cr, out, pairs, m)
                    : rowsSsse3<PackedFormat::bgr555>(ys, cb, cr, out, pairs, m);
    }
    return 0;
}

constexpr ColorRowKit kSsse3{convertRows<false>, "ssse3"};
constexpr ColorRowKit kAvx2{convertRows<true>, "avx2"};

bool has(const char* feature) {
    __builtin_cpu_init();
    return feature[0] == 'a' ? __builtin_cpu_supports("avx2") : __builtin_cpu_supports("ssse3");
}

#endif

} // namespace

const ColorRowKit& colorRowKit() {
    static const ColorRowKit& chosen = avx2ColorRowKit()    ? *avx2ColorRowKit()
                                       : ssse3ColorRowKit() ? *ssse3ColorRowKit()
                                                            : kPortable;
    return chosen;
}

const ColorRowKit& portableColorRowKit() {
    return kPortable;
}

const ColorRowKit* ssse3ColorRowKit() {
#ifdef REEL_COLOR_SSSE3
    return has("ssse3") ? &kSsse3 : nullptr;
#else
    return nullptr;
#endif
}

const ColorRowKit* avx2ColorRowKit() {
#ifdef REEL_COLOR_SSSE3
    return has("avx2") && has("ssse3") ? &kAvx2 : nullptr;
#else
    return nullptr;
#endif
}

} // namespace Vorel
