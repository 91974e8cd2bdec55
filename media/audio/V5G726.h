#pragma once

#include "media/audio/SpeechPrimitives.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vorel {

// ITU-T G.726 at 2 to 5 bits per code (16 to 40 kbit/s at 8 kHz) through the speech primitives; the
// decoder state carries over between frames until the next open.
class V5G726 {
public:
    V5G726() = default;
    V5G726(const V5G726&) = delete;
    V5G726& operator=(const V5G726&) = delete;

    // Bits per code = codedBitRate / sampleRate; false (and closed) unless that is 2 to 5.
    // highNibbleFirst: 4-bit codes take the high nibble of each byte first.
    bool open(std::uint32_t sampleRate, std::uint32_t codedBitRate, bool highNibbleFirst,
              std::uint32_t samplesPerFrame);
    void close();
    bool isOpen() const { return state_ != nullptr; }
    int bitsPerCode() const { return bits_; }

    // Decodes min(samples per frame, codes the payload holds, capacity) codes into 16-bit samples
    // (the 14-bit signal shifted left by 2). Returns the samples written; 0 when closed. When the
    // primitives report a failure, the samples stay as they wrote them, without the shift.
    std::size_t decode(const std::uint8_t* payload, std::size_t length, std::int16_t* out,
                       std::size_t capacity);

private:
    friend struct V5G726TestAccess;

    std::size_t unpack(const std::uint8_t* payload, std::size_t length, std::size_t maxCodes);

    std::unique_ptr<G726DecoderState> state_;
    std::vector<std::uint8_t> codes_;
    int bits_ = 0;
    bool highNibbleFirst_ = false;
    std::uint32_t samplesPerFrame_ = 0;
};

} // namespace Vorel
