/*
 * Unpacks 3-bit codes through a small bit buffer that outlives the call, so frames must arrive in
 * stream order and init must precede a new stream.
 */
#include "media/audio/G723Codec.h"

#include <algorithm>

namespace Vorel {

void G723Codec::init() {
    SpeechPrimitives::g726DecoderInit(&state_, 24000);
    pending_ = 0;
    pendingCount_ = 0;
}

void G723Codec::decode(const std::uint8_t* payload, std::size_t length, std::vector<std::int16_t>& out) {
    if (!payload)
        return;
    out.reserve(out.size() + (length * 8 + pendingCount_) / 3);
    for (std::size_t i = 0; i < length; ++i) {
        // New bits go above the leftovers, which are therefore used first; one byte on an empty
        // buffer yields two codes and leaves two bits.
        pending_ |= static_cast<std::uint32_t>(payload[i]) << pendingCount_;
        pendingCount_ += 8;
        while (pendingCount_ >= 3) {
            const int sr = SpeechPrimitives::g726DecodeOne(state_, static_cast<int>(pending_ & 7));
            pending_ >>= 3;
            pendingCount_ -= 3;
            const int wide = sr <= -8192 ? -32768 : sr >= 8191 ? 32767 : 4 * sr;
            out.push_back(static_cast<std::int16_t>(std::clamp(2 * wide, -32768, 32767)));
        }
    }
}

} // namespace Vorel
