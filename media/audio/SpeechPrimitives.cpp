/*
 * Turns ADPCM codes back into linear samples by predicting each sample from past ones and adding a
 * decoded difference. g726DecoderInit clears the state and sets the code size; g726Decode checks
 * its arguments and passes the codes to g726DecodeOne, which predicts, scales the table's
 * difference, rebuilds the sample and then adapts the state for the next code. Codes must
 * therefore come in order, with one state per stream. A separate saturating shift rescales
 * finished samples.
 */
#include "media/audio/SpeechPrimitives.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace Vorel {

namespace {

// Per-rate tables of ITU-T G.726, indexed by the code: log of the quantised difference (dqln), the
// scale-factor multiplier (wi, in the units of yu x 32) and the speed-control function (fi).
struct RateTables {
    int bits;
    const std::int16_t* dqln;
    const std::int16_t* wi;
    const std::int16_t* fi;
};

// The tables are mirror images because a code and its bit complement have the same magnitude and
// opposite signs. An entry of -2048 stays negative after the scale, at most 1280, is added, and so
// means a zero difference.
constexpr std::int16_t kDqln16[4] = {116, 365, 365, 116};
constexpr std::int16_t kWi16[4] = {-704, 14048, 14048, -704};
constexpr std::int16_t kFi16[4] = {0, 0xE00, 0xE00, 0};

constexpr std::int16_t kDqln24[8] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
constexpr std::int16_t kWi24[8] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
constexpr std::int16_t kFi24[8] = {0, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0};

constexpr std::int16_t kDqln32[16] = {-2048, 4,   135, 213, 273, 323, 373, 425,
                                      425,   373, 323, 273, 213, 135, 4,   -2048};
constexpr std::int16_t kFi32[16] = {0,     0,     0,     0x200, 0x200, 0x200, 0x600, 0xE00,
                                    0xE00, 0x600, 0x200, 0x200, 0x200, 0,     0,     0};

constexpr std::int16_t kDqln40[32] = {-2048, -66, 28,  104, 169, 224, 274, 318, 358, 395,  429,
                                      459,   488, 514, 539, 566, 566, 539, 514, 488, 459,  429,
                                      395,   358, 318, 274, 224, 169, 104, 28,  -66, -2048};
constexpr std::int16_t kWi40[32] = {448,  448,   768,   1248,  1280,  1312,  1856,  3200,  4512,  5728, 7008,
                                    8960, 11456, 14080, 16928, 22272, 22272, 16928, 14080, 11456, 8960, 7008,
                                    5728, 4512,  3200,  1856,  1312,  1280,  1248,  768,   448,   448};
constexpr std::int16_t kFi40[32] = {0,     0,     0,     0,     0,     0x200, 0x200, 0x200,
                                    0x200, 0x200, 0x400, 0x600, 0x800, 0xA00, 0xC00, 0xC00,
                                    0xC00, 0xC00, 0xA00, 0x800, 0x600, 0x400, 0x200, 0x200,
                                    0x200, 0x200, 0x200, 0,     0,     0,     0,     0};

// wi at 32 kbit/s: the standard's W(I) x 16, brought to yu x 32 units (35904 does not fit the int16 tables).
int wi32(int code) {
    static constexpr int kW[8] = {-12, 18, 41, 64, 112, 198, 355, 1122};
    // Codes with the sign bit fold onto their complements: 9 becomes 6, giving 355 x 32 = 11360.
    const int m = code & 8 ? 15 - code : code;
    return kW[m] << 5;
}

const RateTables* tablesFor(int bits) {
    static const RateTables t16{2, kDqln16, kWi16, kFi16};
    static const RateTables t24{3, kDqln24, kWi24, kFi24};
    static const RateTables t32{4, kDqln32, nullptr, kFi32};
    static const RateTables t40{5, kDqln40, kWi40, kFi40};
    switch (bits) {
    case 2:
        return &t16;
    case 3:
        return &t24;
    case 4:
        return &t32;
    case 5:
        return &t40;
    default:
        return nullptr;
    }
}

// Number of significant bits of a non-negative value below 2^15 (the standard's exponent search).
int bitLength(int v) {
    int n = 0;
    while (v > 0 && n < 15) {
        v >>= 1;
        ++n;
    }
    return n;
}

// Multiplies a predictor coefficient (an, 16-bit) by a value in the floating format (srn): FMULT.
int fmult(int an, int srn) {
    const int anmag = an > 0 ? an : ((-an) & 0x1FFF);
    // Scales the magnitude to a mantissa of 32 to 63: 1000 has 10 bits, so exponent 4 and mantissa
    // 62. Times 100 in the floating format (exponent 7, mantissa 50) the result is 49, about twice
    // 1000 x 100 / 4096, which is why the caller halves its sums.
    const int anexp = bitLength(anmag) - 6;
    const int anmant = anmag == 0 ? 32 : anexp >= 0 ? anmag >> anexp : anmag << -anexp;
    const int wanexp = anexp + ((srn >> 6) & 0xF) - 13;
    const int wanmant = (anmant * (srn & 0x3F) + 0x30) >> 4;
    const int retval = wanexp >= 0 ? ((wanmant << wanexp) & 0x7FFF) : (wanmant >> -wanexp);
    return (an ^ srn) < 0 ? -retval : retval;
}

// Converts a signed magnitude to the 4-bit exponent, 6-bit mantissa floating format (FLOAT A / B).
int toFloat(int mag, bool negative) {
    if (mag == 0)
        return negative ? 0xFC20 - 0x10000 : 0x20;
    const int exp = bitLength(mag);
    const int v = (exp << 6) + ((mag << 6) >> exp);
    // Subtracting 0x400 makes the value negative but keeps its low ten bits, so fmult reads the
    // same exponent and mantissa: 100 is 498, -100 is -526.
    return negative ? v - 0x400 : v;
}

} // namespace

int SpeechPrimitives::g726DecoderInit(G726DecoderState* state, int bitRate) {
    if (!state)
        return primNullPtrErr;
    int bits = 0;
    switch (bitRate) {
    case 16000:
        bits = 2;
        break;
    case 24000:
        bits = 3;
        break;
    case 32000:
        bits = 4;
        break;
    case 40000:
        bits = 5;
        break;
    default:
        return primBadArgErr;
    }
    *state = G726DecoderState{};
    state->bitsPerCode = bits;
    return primOk;
}

int SpeechPrimitives::g726DecodeOne(G726DecoderState& s, int code) {
    const RateTables* t = tablesFor(s.bitsPerCode);
    if (!t)
        return 0;
    const int bits = t->bits;
    const int i = code & ((1 << bits) - 1);
    const bool negativeCode = (i >> (bits - 1)) & 1;

    // Prediction: six-zero and two-pole parts.
    int sezi = 0;
    for (int k = 0; k < 6; ++k)
        sezi += fmult(s.b[k] >> 2, s.dq[k]);
    const int sei = sezi + fmult(s.a[1] >> 2, s.sr[1]) + fmult(s.a[0] >> 2, s.sr[0]);
    const int sez = sezi >> 1;
    const int se = sei >> 1;

    // Scale factor: the unlocked and locked factors mixed by the speed control.
    int y;
    // From 256 up, ap selects yu alone; below that, ap / 4 is the share of yu in 64ths. With yu
    // 1000, yl 51200 and ap 128, y is 800 + 200 x 32 / 64 = 900. The 0x3F makes negative
    // differences round towards zero too.
    if (s.ap >= 256) {
        y = s.yu;
    } else {
        y = s.yl >> 6;
        const int dif = s.yu - y;
        const int al = s.ap >> 2;
        if (dif > 0)
            y += (dif * al) >> 6;
        else if (dif < 0)
            y += (dif * al + 0x3F) >> 6;
    }

    // Inverse adaptive quantiser: dq in sign-magnitude with the sign in bit 15 folded to a negative int.
    const int dql = t->dqln[i] + (y >> 2);
    int dq;
    if (dql < 0) {
        dq = negativeCode ? -0x8000 : 0;
    } else {
        // dql is a base-2 log with 7 fraction bits: 500 gives exponent 3 and mantissa 244, so
        // magnitude 15. The largest log is 566 + 1280 = 1846, which keeps dex at 14 or less and
        // the shift count from going negative.
        const int dex = (dql >> 7) & 15;
        const int dqt = 128 + (dql & 127);
        const int mag = (dqt << 7) >> (14 - dex);
        dq = negativeCode ? mag - 0x8000 : mag;
    }
    const int sr = dq < 0 ? se - (dq & 0x7FFF) : se + dq;
    const int dqsez = sr - se + sez;

    // Adaptation.
    const int wi = bits == 4 ? wi32(i) : t->wi[i];
    const int fi = t->fi[i];
    const int pk0 = dqsez < 0 ? 1 : 0;
    const int mag = dq & 0x7FFF;

    // Turns the slow scale factor into a linear threshold and takes three quarters of it: the
    // starting yl of 34816 gives 68, then 51. A larger difference counts as a transition only if
    // the previous code set td.
    const int ylint = s.yl >> 15;
    const int ylfrac = (s.yl >> 10) & 0x1F;
    const int thr1 = (32 + ylfrac) << ylint;
    const int thr2 = ylint > 9 ? 31 << 10 : thr1;
    const int dqthr = (thr2 + (thr2 >> 1)) >> 1;
    const bool tr = s.td != 0 && mag > dqthr;

    s.yu = std::clamp(y + ((wi - y) >> 5), 544, 5120);
    // yl follows the new yu at 64 times its scale: 544 x 64 = 34816, the starting value, is left
    // unchanged.
    s.yl += s.yu + ((-s.yl) >> 6);

    int a2p = 0;
    if (tr) {
        s.a[0] = s.a[1] = 0;
        std::fill(std::begin(s.b), std::end(s.b), 0);
    } else {
        const int pks1 = pk0 ^ s.pk[0];
        a2p = s.a[1] - (s.a[1] >> 7);
        // A zero sum has no sign to learn from, so the two pole coefficients only decay.
        if (dqsez != 0) {
            const int fa1 = pks1 ? s.a[0] : -s.a[0];
            if (fa1 < -8191)
                a2p -= 0x100;
            else if (fa1 > 8191)
                a2p += 0xFF;
            else
                a2p += fa1 >> 5;
            if (pk0 ^ s.pk[1])
                a2p = a2p <= -12160 ? -12288 : a2p >= 12416 ? 12288 : a2p - 0x80;
            else
                a2p = a2p <= -12416 ? -12288 : a2p >= 12160 ? 12288 : a2p + 0x80;
        }
        s.a[1] = a2p;
        s.a[0] -= s.a[0] >> 8;
        if (dqsez != 0)
            s.a[0] += pks1 == 0 ? 192 : -192;
        // a[1] must be settled first, since it sets the bound on a[0] that keeps the poles stable:
        // at 12288 the bound is 3072.
        const int a1ul = 15360 - a2p;
        s.a[0] = std::clamp(s.a[0], -a1ul, a1ul);
        for (int k = 0; k < 6; ++k) {
            // Runs before the history moves on, because each weight is compared with the
            // difference it was applied to.
            s.b[k] -= s.b[k] >> (bits == 5 ? 9 : 8);
            if (mag != 0)
                s.b[k] += (dq ^ s.dq[k]) >= 0 ? 128 : -128;
        }
    }
    for (int k = 5; k > 0; --k)
        s.dq[k] = s.dq[k - 1];
    s.dq[0] = toFloat(mag, dq < 0);
    s.sr[1] = s.sr[0];
    if (sr > -32768)
        s.sr[0] = toFloat(sr < 0 ? -sr : sr, sr < 0);
    else
        s.sr[0] = 0xFC20 - 0x10000;
    s.pk[1] = s.pk[0];
    s.pk[0] = pk0;
    s.td = tr ? 0 : (a2p < -11776 ? 1 : 0);
    // Both averages follow fi, dms faster and dml slower at four times the scale, hence the shift
    // in the comparison. While they agree, y is not small and td is clear, ap decays towards 0 and
    // the locked factor; otherwise it rises towards 0x200.
    s.dms += (fi - s.dms) >> 5;
    s.dml += ((fi << 2) - s.dml) >> 7;
    if (tr)
        s.ap = 256;
    else if (y < 1536 || s.td == 1 || std::abs((s.dms << 2) - s.dml) >= (s.dml >> 3))
        s.ap += (0x200 - s.ap) >> 4;
    else
        s.ap += (-s.ap) >> 4;
    return std::clamp(sr, -32768, 32767);
}

int SpeechPrimitives::g726Decode(G726DecoderState* state, const std::uint8_t* codes, std::int16_t* out,
                                 int count) {
    if (!state || !codes || !out)
        return primNullPtrErr;
    if (count < 1)
        return primSizeErr;
    // g726DecodeOne would answer 0 for a bad code size, so it is refused before any sample is
    // written.
    if (!tablesFor(state->bitsPerCode))
        return primBadArgErr;
    for (int n = 0; n < count; ++n)
        out[n] = static_cast<std::int16_t>(g726DecodeOne(*state, codes[n]));
    return primOk;
}

int SpeechPrimitives::lShiftC16sI(int bits, std::int16_t* samples, int count) {
    if (!samples)
        return primNullPtrErr;
    if (count < 1)
        return primSizeErr;
    if (bits < 0 || bits > 15)
        return primBadArgErr;
    // Multiplying avoids shifting a negative value, and the product stays within 2^30: 10000 by 2
    // bits is 40000, held to 32767.
    for (int n = 0; n < count; ++n)
        samples[n] = static_cast<std::int16_t>(std::clamp(samples[n] * (1 << bits), -32768, 32767));
    return primOk;
}

} // namespace Vorel
