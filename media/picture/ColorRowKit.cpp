#include "media/picture/ColorRowKit.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define REEL_COLOR_VECTORS 1
#endif

namespace Vorel {

namespace {

ColorRowLoop portableLoop(PackedFormat, const YuvCoefficients&) {
    return {};
}

constexpr ColorRowKit kPortable{portableLoop, "portable"};

#ifdef REEL_COLOR_VECTORS

// The fixed point: every term in 6 fractional bits. A chroma term x c / 2^16 (x in -128..127) is the high
// half of the 16-bit product of x << 8 with c / 4; a factor of 2 or more (blue) takes 64 x apart so that
// the multiplier fits 16 bits. Luma (Y - offset) times a scale of 1 to 2 is 64 (Y - offset) plus the
// high half of (Y - offset) << 7 times the scale's fraction. Each rounding is down by less than 1/64, so
// the result stays within one step of the 16.16 loop. False where a coefficient does not fit this form
// (the portable loop then does the row); those that fit are under 2^18, as the rest's exact products need.
bool multipliers(const YuvCoefficients& k, ColorRowLoop& m) {
    // c / 4 rounded half away from zero.
    auto quarter = [](int c) { return c >= 0 ? (c + 2) / 4 : -((2 - c) / 4); };
    const int r = quarter(k.redCr), gu = quarter(k.greenCb), gv = quarter(k.greenCr),
              b = quarter(k.blueCb) - 16384, l = k.yScale / 2 - 32768;
    auto fits = [](int v) { return v >= 0 && v < 32768; };
    if (!fits(r) || !fits(gu) || !fits(gv) || !fits(b) || !fits(l) || k.yOffset < 0 || k.yOffset >= 256)
        return false;
    m.red = std::int16_t(r);
    m.greenU = std::int16_t(gu);
    m.greenV = std::int16_t(gv);
    m.blue = std::int16_t(b);
    m.luma = std::int16_t(l);
    m.lumaOffset = std::int16_t(k.yOffset);
    return true;
}

using RowRun = decltype(ColorRowLoop::run);

// The row loop for a format, in its plain form (luma unscaled, no offset) or the general one.
template <template <PackedFormat, bool> class Rows>
ColorRowLoop prepared(PackedFormat format, const YuvCoefficients& k) {
    ColorRowLoop m;
    if (!multipliers(k, m))
        return m;
    m.exact = k;
    // With a scale of exactly 1 the luma multiplier is 0, so the general form gives the same bytes.
    const bool plain = k.yScale == 65536 && k.yOffset == 0;
    static constexpr RowRun runs[4][2] = {
        {Rows<PackedFormat::bgr24, false>::run, Rows<PackedFormat::bgr24, true>::run},
        {Rows<PackedFormat::bgr32, false>::run, Rows<PackedFormat::bgr32, true>::run},
        {Rows<PackedFormat::bgr565, false>::run, Rows<PackedFormat::bgr565, true>::run},
        {Rows<PackedFormat::bgr555, false>::run, Rows<PackedFormat::bgr555, true>::run}};
    m.run = runs[int(format)][plain];
    return m;
}

#pragma GCC push_options
#pragma GCC target("ssse3")
namespace ssse3 {
#include "media/picture/ColorRowBlocks.inc"

template <PackedFormat F, bool Plain>
struct Rows {
    static void run(const ColorRowLoop& m, const std::uint8_t* ys, int yStep, const std::uint8_t* cb,
                    const std::uint8_t* cr, std::uint8_t* out, int outStep, int rows, int width) {
        if (rows == 2)
            wholeRows<F, Plain, 2, V128>(m, ys, yStep, cb, cr, out, outStep, width);
        else
            wholeRows<F, Plain, 1, V128>(m, ys, yStep, cb, cr, out, outStep, width);
    }
};
} // namespace ssse3
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
#include "media/picture/ColorRowBlocks.inc"

// 32 pixels a block. The in-lane operations keep each 128-bit lane a block of 16 pixels whose chroma is
// the lane's 8 samples (widened in order); the stores put the lanes' pieces back in order.
struct V256 {
    using T = __m256i;
    static constexpr int pairs = 16;
    static T set(int v) { return _mm256_set1_epi16(short(v)); }
    static T order(const std::int8_t* m) {
        return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m)));
    }
    static T zero() { return _mm256_setzero_si256(); }
    static T chroma(const std::uint8_t* p) {
        const T c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        return _mm256_xor_si256(_mm256_slli_epi16(c, 8), _mm256_set1_epi16(short(0x8000)));
    }
    static T luma(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static T add(T a, T b) { return _mm256_add_epi16(a, b); }
    static T adds(T a, T b) { return _mm256_adds_epi16(a, b); }
    static T sub(T a, T b) { return _mm256_sub_epi16(a, b); }
    static T mulhi(T a, T b) { return _mm256_mulhi_epi16(a, b); }
    static T mulhrs(T a, T b) { return _mm256_mulhrs_epi16(a, b); }
    static T maddubs(T a, T b) { return _mm256_maddubs_epi16(a, b); }
    static T band(T a, T b) { return _mm256_and_si256(a, b); }
    static T bor(T a, T b) { return _mm256_or_si256(a, b); }
    template <int n>
    static T sar(T a) {
        return _mm256_srai_epi16(a, n);
    }
    template <int n>
    static T srl(T a) {
        return _mm256_srli_epi16(a, n);
    }
    template <int n>
    static T shl(T a) {
        return _mm256_slli_epi16(a, n);
    }
    template <int n>
    static T alignr(T hi, T lo) {
        return _mm256_alignr_epi8(hi, lo, n);
    }
    static T packus(T a, T b) { return _mm256_packus_epi16(a, b); }
    static T shuffle(T a, T m) { return _mm256_shuffle_epi8(a, m); }
    static T lo8(T a, T b) { return _mm256_unpacklo_epi8(a, b); }
    static T hi8(T a, T b) { return _mm256_unpackhi_epi8(a, b); }
    static T lo16(T a, T b) { return _mm256_unpacklo_epi16(a, b); }
    static T hi16(T a, T b) { return _mm256_unpackhi_epi16(a, b); }
    static void put(std::uint8_t* o, T a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), a); }
    // Each argument holds the same piece of the two lanes' blocks; always whole blocks.
    static void store(std::uint8_t* o, int, T a, T b) {
        put(o, _mm256_permute2x128_si256(a, b, 0x20));
        put(o + 32, _mm256_permute2x128_si256(a, b, 0x31));
    }
    static void store(std::uint8_t* o, int, T a, T b, T c) {
        put(o, _mm256_permute2x128_si256(a, b, 0x20));
        put(o + 32, _mm256_blend_epi32(c, a, 0xF0));
        put(o + 64, _mm256_permute2x128_si256(b, c, 0x31));
    }
    static void store(std::uint8_t* o, int, T a, T b, T c, T d) {
        put(o, _mm256_permute2x128_si256(a, b, 0x20));
        put(o + 32, _mm256_permute2x128_si256(c, d, 0x20));
        put(o + 64, _mm256_permute2x128_si256(a, b, 0x31));
        put(o + 96, _mm256_permute2x128_si256(c, d, 0x31));
    }
};

template <PackedFormat F, bool Plain>
struct Rows {
    static void run(const ColorRowLoop& m, const std::uint8_t* ys, int yStep, const std::uint8_t* cb,
                    const std::uint8_t* cr, std::uint8_t* out, int outStep, int rows, int width) {
        if (rows == 2)
            wholeRows<F, Plain, 2, V256, V128>(m, ys, yStep, cb, cr, out, outStep, width);
        else
            wholeRows<F, Plain, 1, V256, V128>(m, ys, yStep, cb, cr, out, outStep, width);
        // The upper halves cleared, so that SSE code after this one does not wait on them.
        _mm256_zeroupper();
    }
};
} // namespace avx2
#pragma GCC pop_options

ColorRowLoop ssse3Loop(PackedFormat format, const YuvCoefficients& k) {
    return prepared<ssse3::Rows>(format, k);
}
ColorRowLoop avx2Loop(PackedFormat format, const YuvCoefficients& k) {
    return prepared<avx2::Rows>(format, k);
}

constexpr ColorRowKit kSsse3{ssse3Loop, "ssse3"};
constexpr ColorRowKit kAvx2{avx2Loop, "avx2"};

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
#ifdef REEL_COLOR_VECTORS
    return has("ssse3") ? &kSsse3 : nullptr;
#else
    return nullptr;
#endif
}

const ColorRowKit* avx2ColorRowKit() {
#ifdef REEL_COLOR_VECTORS
    return has("avx2") && has("ssse3") ? &kAvx2 : nullptr;
#else
    return nullptr;
#endif
}

} // namespace Vorel
