// Little-endian loads from byte buffers; the callers bound the offsets.
#pragma once

#include <cstdint>

namespace Vorel::codec {

inline uint16_t loadLe16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t loadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace Vorel::codec
