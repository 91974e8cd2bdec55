/*
 * Copies a fingerprint to and from 32 bytes, the seed in bytes 0 to 15 and the digest in 16 to 31.
 */
#include "storage/records/FrameFingerprint.h"

#include <cstring>

namespace Vorel {

void FrameFingerprint::toBytes(uint8_t out[recordSize]) const {
    std::memcpy(out, seed.data(), partSize);
    std::memcpy(out + partSize, digest.data(), partSize);
}

void FrameFingerprint::fromBytes(const uint8_t in[recordSize]) {
    std::memcpy(seed.data(), in, partSize);
    std::memcpy(digest.data(), in + partSize, partSize);
}

} // namespace Vorel
