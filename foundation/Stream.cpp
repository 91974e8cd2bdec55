/*
 * Writes zeros byte by byte through write(); a count of 0 succeeds without writing.
 */
#include "foundation/Stream.h"

namespace Vorel {

bool Stream::writeZeros(std::uint32_t count) {
    const std::uint8_t zero = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!write(&zero, 1))
            return false;
    }
    return true;
}

} // namespace Vorel
