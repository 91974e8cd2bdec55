#pragma once

// Small helpers shared by the picture saves, the exports and the progress texts: device-independent
// bitmap headers, bottom-up row copies and hours/minutes/seconds.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zuro {

// The 40-byte bitmap information header of BMP files and AVI streams, followed by room for the three
// colour masks of a 16-bit 5-6-5 picture.
struct BitmapInfo {
    static constexpr std::uint32_t compressionRgb = 0;
    static constexpr std::uint32_t compressionBitfields = 3;
    static constexpr std::size_t headerSize = 40;

    std::uint32_t size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
    std::array<std::uint32_t, 3> masks{};

    // Little-endian bytes of the header, plus the masks when compression is bitfields.
    std::size_t serialize(std::uint8_t* out, std::size_t capacity) const;
    std::size_t serializedSize() const { return headerSize + (compression == compressionBitfields ? 12 : 0); }
};

// Bytes of one row of width pixels at bits per pixel, padded to 4 bytes.
constexpr std::uint32_t bitmapStride(int bits, int width) {
    return static_cast<std::uint32_t>((static_cast<std::int64_t>(width) * bits + 31) / 32 * 4);
}

// Size 40, 1 plane, uncompressed, resolution and colour counts 0. A depth of 15 is written as 16 (5-5-5
// under plain RGB); 16 uses bitfields with the 5-6-5 masks. The image size uses the written depth.
void initBitmapInfoHeader(BitmapInfo& info, int bits, int width, int height);

// Copies rows of width x (bits / 8) bytes from a packed source, last row first, to destination rows
// spaced by destStride: the flip between top-down and bottom-up layouts.
void copyRowsBottomUp(int bits, int rows, std::uint8_t* dest, const std::uint8_t* source, int width,
                      std::size_t destStride);

// Hours (unbounded), minutes and seconds of a count of seconds.
void secondsToHms(std::uint32_t seconds, std::uint32_t& hours, std::uint32_t& minutes, std::uint32_t& secs);

} // namespace zuro
