#pragma once
// Reads a fuzz input as a stream of small numbers; past its end every number is 0.
#include <cstddef>
#include <cstdint>

namespace fuzzing {

struct FuzzInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    // Big-endian 16 bits.
    int u16() {
        int v = 0;
        for (int i = 0; i < 2; ++i)
            v = (v << 8) | (at < size ? data[at++] : 0);
        return v;
    }
    int s16() { return static_cast<std::int16_t>(u16()); }
    int u8() { return at < size ? data[at++] : 0; }
};

} // namespace fuzzing
