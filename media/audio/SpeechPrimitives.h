#pragma once

#include "media/base/PrimitiveTypes.h"

#include <cstdint>

namespace Vorel {

// State of one ITU-T G.726 ADPCM decoder (16, 24, 32 or 40 kbit/s, linear output). Fields are the
// standard's variables in its fixed-point formats: yl, yu, dms, dml, ap, a[], b[], pk[], dq[] and sr[]
// (the last two in the 4-bit exponent, 6-bit mantissa floating format), td.
struct G726DecoderState {
    int bitsPerCode = 4;
    std::int32_t yl = 34816;
    std::int32_t yu = 544;
    std::int32_t dms = 0;
    std::int32_t dml = 0;
    std::int32_t ap = 0;
    std::int32_t a[2] = {0, 0};
    std::int32_t b[6] = {0, 0, 0, 0, 0, 0};
    std::int32_t pk[2] = {0, 0};
    std::int32_t dq[6] = {32, 32, 32, 32, 32, 32};
    std::int32_t sr[2] = {32, 32};
    std::int32_t td = 0;
};

// The speech primitives of the signal layer: the G.726 decoder and 16-bit sample shifts.
class SpeechPrimitives {
public:
    SpeechPrimitives() = delete;

    // Initialises a decoder for 16000, 24000, 32000 or 40000 bit/s; any other rate is refused.
    static int g726DecoderInit(G726DecoderState* state, int bitRate);
    // Decodes count codes, one per byte (only the low bits of the rate's code size count), into samples of
    // the 14-bit range of ITU-T G.726 (the reconstructed signal sr, held to 16 bits). The state carries over
    // between calls.
    static int g726Decode(G726DecoderState* state, const std::uint8_t* codes, std::int16_t* out, int count);
    // Decodes one code; exposed for decoders that take their codes from a bit stream one at a time.
    static int g726DecodeOne(G726DecoderState& state, int code);

    // Shifts count samples left by bits (0..15) in place, saturating at the 16-bit limits.
    static int lShiftC16sI(int bits, std::int16_t* samples, int count);
};

} // namespace Vorel
