/*
 * Converts rows of planar YCbCr, with one Cb and one Cr sample per two luma samples, to packed
 * BGR, eight chroma pairs (sixteen pixels) at a time. A row function returns how many pairs it
 * wrote and leaves the rest to its caller; the portable one writes none. colorRowKit settles on
 * the SSSE3 kit if both build and processor have it. convertSsse3 then maps the run-time format to
 * an instance of convertRows, which works in 16-bit lanes with 6 fractional bits through Term and
 * Luma.
 */
#include "media/ColorRowKit.h"

#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#include <tmmintrin.h>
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

// A chroma term in 6 fractional bits: x c / 2^16 for x in -128..127, through the high half of a 16-bit
// product of x << 8 with c / 4; a factor of 2 or more takes 64 x apart so the multiplier fits 16 bits.
struct Term {
    __m128i m;
    bool whole;
    explicit Term(int c) {
        // For a factor of 2.018, c is 132252 and c / 4 is 33063, too big for a signed 16-bit lane,
        // so 16384 (a factor of 1) comes off and m holds 16679. With x = 100 the call gives (25600
        // * 16679 >> 16) + 6400 = 12915, and 12915 / 64 is 201.8.
        int v = int(std::lround(c / 4.0));
        whole = v > 32767;
        if (whole)
            v -= 16384;
        m = _mm_set1_epi16(static_cast<short>(v));
    }
    REEL_SSSE3 __m128i operator()(__m128i x) const {
        const __m128i t = _mm_mulhi_epi16(_mm_slli_epi16(x, 8), m);
        return whole ? _mm_add_epi16(t, _mm_slli_epi16(x, 6)) : t;
    }
};

struct Luma {
    __m128i offset, m;
    bool unscaled;
    // m holds the part of the scale above 1 in 15 fractional bits: a yScale of 76309 gives 38154 -
    // 32768 = 5386. For d = 219 the result is 14016 + (28032 * 5386 >> 16) = 16319, or 254.98
    // after division by 64.
    explicit Luma(const YuvCoefficients& k)
        : offset(_mm_set1_epi16(static_cast<short>(k.yOffset))),
          m(_mm_set1_epi16(static_cast<short>(k.yScale / 2 - 32768))), unscaled(k.yScale == 65536) {}
    // (Y - offset) times the scale in 6 fractional bits; the scale is 1 to 2.
    REEL_SSSE3 __m128i operator()(__m128i y) const {
        const __m128i d = _mm_sub_epi16(y, offset);
        const __m128i whole = _mm_slli_epi16(d, 6);
        return unscaled ? whole : _mm_add_epi16(whole, _mm_mulhi_epi16(_mm_slli_epi16(d, 7), m));
    }
};

// Handles whole blocks only and neither reads nor writes past the last one: with 20 pairs it does
// 2 blocks and returns 16.
template <PackedFormat F>
REEL_SSSE3 int convertRows(const std::uint8_t* ys, const std::uint8_t* cb, const std::uint8_t* cr,
                           std::uint8_t* out, int pairs, const YuvCoefficients& k) {
    const Luma luma(k);
    const Term red(k.redCr), greenU(k.greenCb), greenV(k.greenCr), blue(k.blueCb);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(128);
    // 32 is one half in 6 fractional bits; added once to each chroma term, it rounds the shift by
    // 6 in channel.
    const __m128i half = _mm_set1_epi16(32);
    constexpr int bytes = F == PackedFormat::bgr24 ? 3 : F == PackedFormat::bgr32 ? 4 : 2;
    const int blocks = pairs / 8;
    for (int b = 0; b < blocks; ++b) {
        const __m128i u = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + 8 * b)), zero), bias);
        const __m128i v = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + 8 * b)), zero), bias);
        const __m128i rt = _mm_add_epi16(red(v), half);
        const __m128i gt = _mm_sub_epi16(half, _mm_add_epi16(greenU(u), greenV(v)));
        const __m128i bt = _mm_add_epi16(blue(u), half);
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ys + 16 * b));
        const __m128i y0 = luma(_mm_unpacklo_epi8(y, zero)), y1 = luma(_mm_unpackhi_epi8(y, zero));
        // Each chroma term serves both pixels of its pair; saturating sums keep the clamp's side.
        auto channel = [&](__m128i t) {
            // A plain sum of 32640 and 16000 would wrap negative and end as 0. The saturating one
            // stops at 32767, which shifts to 511 and is packed to 255.
            const __m128i lo = _mm_srai_epi16(_mm_adds_epi16(y0, _mm_unpacklo_epi16(t, t)), 6);
            const __m128i hi = _mm_srai_epi16(_mm_adds_epi16(y1, _mm_unpackhi_epi16(t, t)), 6);
            return _mm_packus_epi16(lo, hi);
        };
        const __m128i r = channel(rt), g = channel(gt), bl = channel(bt);
        std::uint8_t* o = out + 16 * bytes * b;
        if constexpr (F == PackedFormat::bgr32 || F == PackedFormat::bgr24) {
            const __m128i bg0 = _mm_unpacklo_epi8(bl, g), bg1 = _mm_unpackhi_epi8(bl, g);
            const __m128i r0 = _mm_unpacklo_epi8(r, zero), r1 = _mm_unpackhi_epi8(r, zero);
            __m128i px[4] = {_mm_unpacklo_epi16(bg0, r0), _mm_unpackhi_epi16(bg0, r0),
                             _mm_unpacklo_epi16(bg1, r1), _mm_unpackhi_epi16(bg1, r1)};
            if constexpr (F == PackedFormat::bgr32) {
                for (int i = 0; i < 4; ++i)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * i), px[i]);
            } else {
                // The -1 entries zero the top four bytes of each register so that neighbours can
                // be ORed in. Four runs of 12 bytes then fill three stores as 12 + 4, 8 + 8 and 4
                // + 12, with nothing written beyond o + 48.
                const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
                for (auto& p : px)
                    p = _mm_shuffle_epi8(p, pack);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                                 _mm_or_si128(px[0], _mm_slli_si128(px[1], 12)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                                 _mm_or_si128(_mm_srli_si128(px[1], 4), _mm_slli_si128(px[2], 8)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32),
                                 _mm_or_si128(_mm_srli_si128(px[2], 8), _mm_slli_si128(px[3], 4)));
            }
        } else {
            auto words = [&](auto unpack) {
                const __m128i r16 = unpack(r, zero), g16 = unpack(g, zero), b16 = unpack(bl, zero);
                const __m128i top5 = _mm_set1_epi16(0xF8);
                // Here red lands in bits 11 to 15, green in 5 to 10 and blue in 0 to 4. The other
                // layout puts red in 10 to 14, keeps five bits of green and leaves bit 15 zero.
                if constexpr (F == PackedFormat::bgr565)
                    return _mm_or_si128(
                        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(r16, top5), 8),
                                     _mm_slli_epi16(_mm_and_si128(g16, _mm_set1_epi16(0xFC)), 3)),
                        _mm_srli_epi16(b16, 3));
                else
                    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(r16, top5), 7),
                                                     _mm_slli_epi16(_mm_and_si128(g16, top5), 2)),
                                        _mm_srli_epi16(b16, 3));
            };
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                             words([](__m128i a, __m128i z) { return _mm_unpacklo_epi8(a, z); }));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                             words([](__m128i a, __m128i z) { return _mm_unpackhi_epi8(a, z); }));
        }
    }
    return blocks * 8;
}

REEL_SSSE3 int convertSsse3(PackedFormat format, const std::uint8_t* ys, const std::uint8_t* cb,
                            const std::uint8_t* cr, std::uint8_t* out, int pairs, const YuvCoefficients& k) {
    switch (format) {
    case PackedFormat::bgr24:
        return convertRows<PackedFormat::bgr24>(ys, cb, cr, out, pairs, k);
    case PackedFormat::bgr32:
        return convertRows<PackedFormat::bgr32>(ys, cb, cr, out, pairs, k);
    case PackedFormat::bgr565:
        return convertRows<PackedFormat::bgr565>(ys, cb, cr, out, pairs, k);
    case PackedFormat::bgr555:
        return convertRows<PackedFormat::bgr555>(ys, cb, cr, out, pairs, k);
    }
    return 0;
}

constexpr ColorRowKit kSsse3{convertSsse3, "ssse3"};

bool hasSsse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

#endif

} // namespace

const ColorRowKit& colorRowKit() {
    // The first call makes the choice and later calls reuse it. Both kits are constants with
    // static storage, so the reference stays valid.
    static const ColorRowKit& chosen = ssse3ColorRowKit() ? *ssse3ColorRowKit() : kPortable;
    return chosen;
}

const ColorRowKit& portableColorRowKit() {
    return kPortable;
}

// Null if the build or the processor lacks SSSE3, so the result must be tested before use.
const ColorRowKit* ssse3ColorRowKit() {
#ifdef REEL_COLOR_SSSE3
    return hasSsse3() ? &kSsse3 : nullptr;
#else
    return nullptr;
#endif
}

} // namespace Vorel
