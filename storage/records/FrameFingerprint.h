#pragma once
// The 32-byte seal stored after a frame's data: the seed it was signed with and the digest.

#include <array>
#include <cstdint>

namespace Vorel {

struct FrameFingerprint {
    static constexpr uint32_t recordSize = 32;
    static constexpr uint32_t partSize = 16;

    std::array<uint8_t, partSize> seed{};
    std::array<uint8_t, partSize> digest{};

    void clear() {
        seed.fill(0);
        digest.fill(0);
    }
    // Stored byte order: seed, then digest.
    void toBytes(uint8_t out[recordSize]) const;
    void fromBytes(const uint8_t in[recordSize]);
};

} // namespace Vorel
