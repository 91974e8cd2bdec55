#pragma once

#include <cstddef>
#include <cstdint>

namespace Vorel {

// The recorders' own ADPCM: a frame holds the initial sample (i16) and step (i16 for the fixed-point
// form, 32-bit float for the floating-point one), then two's-complement codes of 2 to 5 bits read most
// significant bit first. Each code adds step x code to the sample (held to -32767..32767) and scales the
// step by Jayant's multiplier for the code's magnitude (held to 10..8000).
class ADPCM {
public:
    static constexpr int kMaxCodeBytes = 3000;
    static constexpr int kMinStep = 10;
    static constexpr int kMaxStep = 8000;

    void setFormat(std::int32_t samplesPerFrame, std::int32_t bitsPerCode);
    std::int32_t samplesPerFrame() const { return samplesPerFrame_; }
    std::int32_t bitsPerCode() const { return bitsPerCode_; }

    // Decode min(samples per frame, codes in the frame (at most 3000 bytes of them), capacity) samples.
    // Return the samples written; 0 for a frame shorter than its header or a bits-per-code outside 2..5.
    std::size_t decodeFixed(const std::uint8_t* frame, std::size_t length, std::int16_t* out,
                            std::size_t capacity);
    std::size_t decodeFloat(const std::uint8_t* frame, std::size_t length, std::int16_t* out,
                            std::size_t capacity);

    // Multiplier for a code, fixed point (x 64) and floating point.
    static int fixedMultiplier(int bitsPerCode, int code);
    static float floatMultiplier(int bitsPerCode, int code);

private:
    std::size_t codeCount(std::size_t codeBytes, std::size_t capacity) const;
    int readCode();

    std::int32_t samplesPerFrame_ = 8000;
    std::int32_t bitsPerCode_ = 3;
    std::int32_t step_ = 0;
    std::int32_t sample_ = 0;
    float stepF_ = 20.0f;
    float sampleF_ = 0.0f;
    const std::uint8_t* codes_ = nullptr;
    std::size_t codeBytes_ = 0;
    std::size_t bytePos_ = 0;
    int bitPos_ = 0;
};

} // namespace Vorel
