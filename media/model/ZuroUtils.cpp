/*
 * Builds bitmap headers, flips packed pixel rows and splits a count of seconds for display. A
 * header is first filled by initBitmapInfoHeader, which settles the written depth, the masks and
 * the image size; serialize then turns the fields into bytes one at a time, so neither struct
 * padding nor the byte order of the machine matters. The functions keep no state between calls.
 */
#include "media/model/ZuroUtils.h"

#include <cstring>

namespace zuro {

namespace {
// Writes the lowest byte first and returns the position after it, so calls chain: 40 becomes 28 00
// 00 00 in hex.
std::uint8_t* put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        *p++ = static_cast<std::uint8_t>(v >> (8 * i));
    return p;
}
std::uint8_t* put16(std::uint8_t* p, std::uint16_t v) {
    *p++ = static_cast<std::uint8_t>(v);
    *p++ = static_cast<std::uint8_t>(v >> 8);
    return p;
}
} // namespace

std::size_t BitmapInfo::serialize(std::uint8_t* out, std::size_t capacity) const {
    const std::size_t n = serializedSize();
    // Nothing is written unless the whole header fits, so a return of 0 means an untouched buffer.
    if (out == nullptr || capacity < n)
        return 0;
    std::uint8_t* p = out;
    p = put32(p, size);
    // The cast keeps the two's complement bits, so a height of -1 is written as FF FF FF FF.
    p = put32(p, static_cast<std::uint32_t>(width));
    p = put32(p, static_cast<std::uint32_t>(height));
    p = put16(p, planes);
    p = put16(p, bitCount);
    p = put32(p, compression);
    p = put32(p, sizeImage);
    p = put32(p, static_cast<std::uint32_t>(xPelsPerMeter));
    p = put32(p, static_cast<std::uint32_t>(yPelsPerMeter));
    p = put32(p, clrUsed);
    p = put32(p, clrImportant);
    // The same test as in serializedSize, so the bytes written match n: 40, or 52 with the three
    // masks.
    if (compression == compressionBitfields)
        for (std::uint32_t m : masks)
            p = put32(p, m);
    return n;
}

void initBitmapInfoHeader(BitmapInfo& info, int bits, int width, int height) {
    // Clears whatever an earlier use left, masks included.
    info = BitmapInfo{};
    info.size = BitmapInfo::headerSize;
    info.width = width;
    info.height = height;
    info.planes = 1;
    info.compression = BitmapInfo::compressionRgb;
    if (bits == 15) {
        bits = 16;
    } else if (bits == 16) {
        info.compression = BitmapInfo::compressionBitfields;
        info.masks = {0xF800u, 0x07E0u, 0x001Fu};
    }
    info.bitCount = static_cast<std::uint16_t>(bits);
    // A negative height still needs a positive image size, and widening before the negation keeps
    // the lowest int from overflowing. At 24 bits, width 5 and height -3, the stride is 16 and the
    // size 48.
    const std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
    info.sizeImage = static_cast<std::uint32_t>(bitmapStride(bits, width) * rows);
}

void copyRowsBottomUp(int bits, int rows, std::uint8_t* dest, const std::uint8_t* source, int width,
                      std::size_t destStride) {
    if (dest == nullptr || source == nullptr || rows <= 0 || width <= 0 || bits < 8)
        return;
    // Only pixel bytes are copied: at 24 bits and width 5 that is 15, so a destStride of 16 leaves
    // one padding byte per row as it was. The two blocks must not overlap, as memcpy requires.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bits / 8);
    for (int r = 0; r < rows; ++r)
        std::memcpy(dest + static_cast<std::size_t>(r) * destStride,
                    source + static_cast<std::size_t>(rows - 1 - r) * rowBytes, rowBytes);
}

void secondsToHms(std::uint32_t seconds, std::uint32_t& hours, std::uint32_t& minutes, std::uint32_t& secs) {
    // For example, 3725 gives 1 hour, 62 % 60 = 2 minutes and 5 seconds.
    hours = seconds / 3600;
    minutes = seconds / 60 % 60;
    secs = seconds % 60;
}

} // namespace zuro
