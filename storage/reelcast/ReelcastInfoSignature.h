#pragma once
// The 512-byte block after the disk header that tells a Reelcast image from other Zavro images.

#include <cstdint>

namespace Vorel {

class PFileCursor;

inline constexpr uint32_t reelcastSignatureSize = 512;

// For each character of "This is ReelcastInfo Magic" the MD5 of that character alone (bytes 0-415), then 0x10
// up to byte 511. The same in every Reelcast image.
void makeReelcastInfoSignature(uint8_t out[reelcastSignatureSize]);
bool writeSignatureBlock(PFileCursor& cursor, const uint8_t block[reelcastSignatureSize], uint32_t flags = 0);
bool readSignatureBlock(PFileCursor& cursor, uint8_t block[reelcastSignatureSize]);
// The two blocks are equal.
bool verifyReelcastInfoSignature(const uint8_t a[reelcastSignatureSize],
                                 const uint8_t b[reelcastSignatureSize]);

} // namespace Vorel
