/*
 * Decodes adaptive differential audio frames to 16-bit samples, with an integer and a
 * floating-point variant. A frame holds a start sample, a start step and then packed signed codes
 * of 2 to 5 bits. Each code moves the sample by code times step, and its magnitude picks the
 * multiplier for the next step. setFormat must come before decoding; both decoders reload sample,
 * step and bit position from the frame, so frames do not depend on each other.
 */
#include "media/audio/ADPCM.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Vorel {

namespace {

// Jayant's one-word-memory multipliers by magnitude; a magnitude at or past the end uses the last one.
constexpr int kFixed2[] = {51, 102};
constexpr int kFixed3[] = {58, 58, 80, 112};
// Fixed multipliers are in 64ths, undone by the shift by 6 in decodeFixed: 58 is about 0.9 and 128
// is 2. Small codes shrink the step and large ones widen it.
constexpr int kFixed4[] = {58, 58, 58, 58, 77, 102, 128, 154};
constexpr int kFixed5[] = {58, 58, 58, 58, 61, 61, 61, 61, 77, 96, 115, 134, 154, 173, 192, 211};
constexpr float kFloat2[] = {0.8f, 1.6f};
constexpr float kFloat3[] = {0.9f, 0.9f, 1.25f, 1.75f};
constexpr float kFloat4[] = {0.9f, 0.9f, 0.9f, 0.9f, 1.2f, 1.6f, 2.0f, 2.4f};
constexpr float kFloat5[] = {0.9f, 0.9f, 0.9f, 0.9f, 0.95f, 0.95f, 0.95f, 0.95f,
                             1.2f, 1.5f, 1.8f, 2.1f, 2.4f,  2.7f,  3.0f,  3.3f};

// The negative range reaches one further than the positive: a 4-bit code of -8 has magnitude 8,
// beyond the eight entries, and takes the last one.
template <typename T, std::size_t N>
T pick(const T (&table)[N], int code) {
    const std::size_t mag = static_cast<std::size_t>(std::abs(code));
    return table[std::min(mag, N - 1)];
}

std::int16_t readI16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

} // namespace

int ADPCM::fixedMultiplier(int bitsPerCode, int code) {
    switch (bitsPerCode) {
    case 2:
        return pick(kFixed2, code);
    case 3:
        return pick(kFixed3, code);
    case 4:
        return pick(kFixed4, code);
    default:
        return pick(kFixed5, code);
    }
}

float ADPCM::floatMultiplier(int bitsPerCode, int code) {
    switch (bitsPerCode) {
    case 2:
        return pick(kFloat2, code);
    case 3:
        return pick(kFloat3, code);
    case 4:
        return pick(kFloat4, code);
    default:
        return pick(kFloat5, code);
    }
}

void ADPCM::setFormat(std::int32_t samplesPerFrame, std::int32_t bitsPerCode) {
    samplesPerFrame_ = samplesPerFrame;
    bitsPerCode_ = bitsPerCode;
}

// bitsPerCode_ must not be zero here, which both decoders check first. Leftover bits are dropped:
// 10 bytes of 3-bit codes hold 26.
std::size_t ADPCM::codeCount(std::size_t codeBytes, std::size_t capacity) const {
    const std::size_t available = std::min<std::size_t>(codeBytes, kMaxCodeBytes) * 8 / bitsPerCode_;
    const std::size_t wanted = samplesPerFrame_ > 0 ? static_cast<std::size_t>(samplesPerFrame_) : 0;
    return std::min({wanted, available, capacity});
}

// Reads the most significant bit first, across byte boundaries. It has no end check and relies on
// the limit from codeCount. With 3 bits, 101 reads as 5 and becomes -3.
int ADPCM::readCode() {
    int v = 0;
    for (int i = 0; i < bitsPerCode_; ++i) {
        const int bit = (codes_[bytePos_] >> (7 - bitPos_)) & 1;
        v = (v << 1) | bit;
        if (++bitPos_ == 8) {
            bitPos_ = 0;
            ++bytePos_;
        }
    }
    // Two's complement of bitsPerCode bits.
    if (v & (1 << (bitsPerCode_ - 1)))
        v -= 1 << bitsPerCode_;
    return v;
}

std::size_t ADPCM::decodeFixed(const std::uint8_t* frame, std::size_t length, std::int16_t* out,
                               std::size_t capacity) {
    if (!frame || !out || length < 4 || bitsPerCode_ < 2 || bitsPerCode_ > 5)
        return 0;
    sample_ = readI16(frame);
    step_ = readI16(frame + 2);
    codes_ = frame + 4;
    codeBytes_ = length - 4;
    bytePos_ = 0;
    bitPos_ = 0;
    const std::size_t n = codeCount(codeBytes_, capacity);
    for (std::size_t i = 0; i < n; ++i) {
        const int code = readCode();
        // The sample moves by the old step before the step adapts. From sample 1000 and step 100,
        // a 4-bit code of 5 gives 1500 and then a step of 102 * 100 >> 6 = 159, before clamping.
        sample_ = std::clamp(sample_ + step_ * code, -32767, 32767);
        out[i] = static_cast<std::int16_t>(sample_);
        step_ = std::clamp((fixedMultiplier(bitsPerCode_, code) * step_) >> 6, kMinStep, kMaxStep);
    }
    return n;
}

std::size_t ADPCM::decodeFloat(const std::uint8_t* frame, std::size_t length, std::int16_t* out,
                               std::size_t capacity) {
    if (!frame || !out || length < 6 || bitsPerCode_ < 2 || bitsPerCode_ > 5)
        return 0;
    sampleF_ = readI16(frame);
    std::uint32_t bits =
        frame[2] | (frame[3] << 8) | (frame[4] << 16) | (static_cast<std::uint32_t>(frame[5]) << 24);
    std::memcpy(&stepF_, &bits, sizeof stepF_);
    codes_ = frame + 6;
    codeBytes_ = length - 6;
    bytePos_ = 0;
    bitPos_ = 0;
    // A step from the file may be NaN or infinite: hold it to the valid range before it is used.
    auto holdStep = [](float s) {
        // std::clamp would pass NaN through, since its comparisons are false, so NaN is replaced
        // first.
        if (std::isnan(s))
            return static_cast<float>(kMinStep);
        return std::clamp(s, static_cast<float>(kMinStep), static_cast<float>(kMaxStep));
    };
    stepF_ = holdStep(stepF_);
    const std::size_t n = codeCount(codeBytes_, capacity);
    for (std::size_t i = 0; i < n; ++i) {
        const int code = readCode();
        sampleF_ = std::clamp(sampleF_ + stepF_ * static_cast<float>(code), -32767.0f, 32767.0f);
        // The cast drops the fraction, but sampleF_ keeps it for the next sample.
        out[i] = static_cast<std::int16_t>(sampleF_);
        stepF_ = holdStep(stepF_ * floatMultiplier(bitsPerCode_, code));
    }
    return n;
}

} // namespace Vorel
