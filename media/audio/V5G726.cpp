/*
 * Unpacks packed ADPCM bytes into one code per byte and decodes them to 16-bit samples. open must
 * succeed first; then each decode runs unpack into codes_, decodes those codes with the kept state
 * and scales the result. Frames must come in stream order because the state adapts with every
 * code.
 */
#include "media/audio/V5G726.h"

#include <algorithm>

namespace Vorel {

bool V5G726::open(std::uint32_t sampleRate, std::uint32_t codedBitRate, bool highNibbleFirst,
                  std::uint32_t samplesPerFrame) {
    close();
    if (sampleRate == 0)
        return false;
    const std::uint32_t bits = codedBitRate / sampleRate;
    if (bits < 2 || bits > 5)
        return false;
    auto state = std::make_unique<G726DecoderState>();
    // The primitives take only the 8 kHz bit rates, so the code size is passed as one: 4 bits
    // becomes 32000, whatever sampleRate is.
    if (SpeechPrimitives::g726DecoderInit(state.get(), static_cast<int>(bits) * 8000) != primOk)
        return false;
    state_ = std::move(state);
    bits_ = static_cast<int>(bits);
    highNibbleFirst_ = highNibbleFirst;
    samplesPerFrame_ = samplesPerFrame;
    return true;
}

void V5G726::close() {
    state_.reset();
    codes_.clear();
    codes_.shrink_to_fit();
    bits_ = 0;
}

std::size_t V5G726::unpack(const std::uint8_t* payload, std::size_t length, std::size_t maxCodes) {
    codes_.clear();
    if (bits_ == 4) {
        for (std::size_t i = 0; i < length && codes_.size() < maxCodes; ++i) {
            const std::uint8_t hi = payload[i] >> 4, lo = payload[i] & 0x0F;
            // The limit is tested between the nibbles too, so an odd maxCodes is not overrun.
            codes_.push_back(highNibbleFirst_ ? hi : lo);
            if (codes_.size() < maxCodes)
                codes_.push_back(highNibbleFirst_ ? lo : hi);
        }
        return codes_.size();
    }
    // 2-, 3- and 5-bit codes: least significant bits first, in whole groups of bytes (one byte of four
    // codes, three bytes of eight, five bytes of eight).
    const std::size_t groupBytes = bits_ == 2 ? 1 : static_cast<std::size_t>(bits_);
    const std::size_t groupCodes = bits_ == 2 ? 4 : 8;
    const unsigned mask = (1u << bits_) - 1;
    // An incomplete trailing group is dropped. With 3-bit codes the bytes 0x88, 0xC6, 0xFA yield 0
    // to 7 in order.
    for (std::size_t g = 0; g + groupBytes <= length && codes_.size() < maxCodes; g += groupBytes) {
        std::uint64_t bitsIn = 0;
        for (std::size_t k = 0; k < groupBytes; ++k)
            bitsIn |= static_cast<std::uint64_t>(payload[g + k]) << (8 * k);
        for (std::size_t c = 0; c < groupCodes && codes_.size() < maxCodes; ++c)
            codes_.push_back(static_cast<std::uint8_t>((bitsIn >> (c * bits_)) & mask));
    }
    return codes_.size();
}

std::size_t V5G726::decode(const std::uint8_t* payload, std::size_t length, std::int16_t* out,
                           std::size_t capacity) {
    if (!state_ || !payload || !out)
        return 0;
    const std::size_t n = unpack(payload, length, std::min<std::size_t>(samplesPerFrame_, capacity));
    if (n == 0)
        return 0;
    if (SpeechPrimitives::g726Decode(state_.get(), codes_.data(), out, static_cast<int>(n)) != primOk)
        return n;
    // The shift saturates: a sample of 9000 would be 36000 and is held to 32767.
    SpeechPrimitives::lShiftC16sI(2, out, static_cast<int>(n));
    return n;
}

} // namespace Vorel
