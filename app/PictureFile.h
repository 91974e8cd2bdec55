#pragma once
// Saved pictures: a 24-bit bottom-up DIB (the screen view's capture) written as a BMP file or, through
// libjpeg-turbo, as a JPEG file (RGB, quality 90, optimised Huffman tables).

#include "media/model/ZuroUtils.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vorel {

// A captured picture: bottom-up rows of B, G, R bytes, each row padded to a multiple of 4 bytes.
struct DibPicture {
    zuro::BitmapInfo header;
    std::vector<std::uint8_t> bits;

    // Sizes the header and the rows for width x height.
    void allocate(int width, int height);
    int width() const { return header.width; }
    int height() const { return header.height; }
    std::size_t stride() const { return rowStride(header.width); }
    // Row y counted from the top.
    std::uint8_t* topRow(int y) { return bits.data() + std::size_t(header.height - 1 - y) * stride(); }
    const std::uint8_t* topRow(int y) const {
        return bits.data() + std::size_t(header.height - 1 - y) * stride();
    }
    bool valid() const;

    static std::size_t rowStride(int width) { return zuro::bitmapStride(24, width); }
};

// 14-byte file header, the info header, the rows as captured. False when the file cannot be written.
bool writeBmpFile(const DibPicture& picture, const std::string& path);
// Top-down RGB rows from the given pixels (width x height, rows of stride bytes, B, G, R order).
// False when the file cannot be created or written; the reason goes to standard error.
bool writeJpegFile(const std::uint8_t* pixels, int width, const std::string& path, int height,
                   std::size_t stride);

// JPEG when the path's extension, lower-cased and without leading blanks, is "jpg"; BMP otherwise.
bool savePicture(const DibPicture& picture, const std::string& path);

} // namespace Vorel
