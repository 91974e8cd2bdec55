/*
 * Builds the fixed block that marks a Reelcast image and passes it to and from a cursor as one
 * piece. The block comes out the same each time, so a stored one can be checked by making a fresh
 * one and comparing the two.
 */
#include "storage/reelcast/ReelcastInfoSignature.h"

#include "foundation/Md5.h"
#include "storage/host/PFileCursor.h"

#include <cstring>

namespace Vorel {

namespace {
constexpr char kSignatureText[] = "This is ReelcastInfo Magic";
constexpr uint32_t kTextLength = sizeof kSignatureText - 1;
// 26 characters of 16 bytes take 416 of the 512 bytes, leaving 96 to fill; a text of more than 32
// characters does not compile.
static_assert(kTextLength * 16 <= reelcastSignatureSize);
} // namespace

void makeReelcastInfoSignature(uint8_t out[reelcastSignatureSize]) {
    for (uint32_t i = 0; i < kTextLength; ++i) {
        // A new context for each character keeps a digest free of the characters before it.
        Md5Context ctx;
        ctx.init();
        ctx.update(&kSignatureText[i], 1);
        ctx.finalize(out + 16 * i);
    }
    std::memset(out + 16 * kTextLength, 0x10, reelcastSignatureSize - 16 * kTextLength);
}

bool writeSignatureBlock(PFileCursor& cursor, const uint8_t block[reelcastSignatureSize], uint32_t flags) {
    return cursor.write(block, reelcastSignatureSize, flags);
}

bool readSignatureBlock(PFileCursor& cursor, uint8_t block[reelcastSignatureSize]) {
    return cursor.read(block, reelcastSignatureSize, 0);
}

bool verifyReelcastInfoSignature(const uint8_t a[reelcastSignatureSize],
                                 const uint8_t b[reelcastSignatureSize]) {
    return std::memcmp(a, b, reelcastSignatureSize) == 0;
}

} // namespace Vorel
