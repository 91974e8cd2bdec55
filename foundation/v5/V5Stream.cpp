/*
 * Builds the fixed-width integer helpers on top of the virtual read() and write(). The constructor
 * compares the stream's byte order with the host's once, and the 16- and 32-bit helpers swap bytes
 * whenever the two differ.
 */
#include "foundation/v5/V5Stream.h"

#include <bit>

namespace Vorel {

namespace {

constexpr V5Stream::ByteOrder hostOrder =
    std::endian::native == std::endian::little ? V5Stream::littleEndian : V5Stream::bigEndian;

// The shift happens in int, so the cast must drop the upper bits: 0x1234 gives 0x123412, then
// 0x3412.
uint16_t swap16(uint16_t v) {
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

uint32_t swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

} // namespace

V5Stream::V5Stream(ByteOrder order) : byteOrder_(order), swap_(order != hostOrder) {}

uint8_t V5Stream::readU8() {
    uint8_t v = 0;
    read(&v, 1);
    return v;
}

void V5Stream::writeU8(uint8_t v) {
    write(&v, 1);
}

uint16_t V5Stream::readU16() {
    uint16_t v = 0;
    read(&v, 2);
    return swap_ ? swap16(v) : v;
}

void V5Stream::writeU16(uint16_t v) {
    if (swap_)
        v = swap16(v);
    write(&v, 2);
}

uint32_t V5Stream::readU32() {
    uint32_t v = 0;
    read(&v, 4);
    return swap_ ? swap32(v) : v;
}

void V5Stream::writeU32(uint32_t v) {
    if (swap_)
        v = swap32(v);
    write(&v, 4);
}

} // namespace Vorel
