#pragma once

#include "media/audio/SpeechPrimitives.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vorel {

// ITU-T G.726 at 24 kbit/s (3-bit codes) over a bit stream cut into frames: codes are taken least
// significant bit first from consecutive bytes, and the bits left at the end of a frame start the next.
class G723Codec {
public:
    G723Codec() { init(); }

    // Standard initial state, no bits left over.
    void init();
    // Appends one sample per complete code to out. The 14-bit signal sr becomes 16 bits as -32768 for
    // sr <= -8192, 32767 for sr >= 8191, else 4 sr; that is doubled and held to the 16-bit range.
    void decode(const std::uint8_t* payload, std::size_t length, std::vector<std::int16_t>& out);

    int pendingBits() const { return pendingCount_; }

private:
    G726DecoderState state_;
    std::uint32_t pending_ = 0;
    int pendingCount_ = 0;
};

} // namespace Vorel
