#pragma once

#include <cstdint>
#include <cstring>

namespace Vorel {

// The colour key of the OSD surface in the display's pixel format: red 0x0F, green 0, blue 0x0F.
inline constexpr std::uint32_t colorKey32 = 0x000F000F; // 3 and 4 bytes a pixel (top byte not compared)
inline constexpr std::uint32_t colorKey16 = 0x0801;     // 2 bytes a pixel, 5-6-5
// The same colour as a COLORREF (0x00BBGGRR) for fills in the view.
inline constexpr std::uint32_t colorKeyRef = 0x000F000F;

std::uint32_t colorKeyFor(int bytesPerPixel);

// Whether the pixel at p is the key in a surface of that many bytes a pixel (32-bit pixels without their
// top byte).
inline bool isColorKey(const std::uint8_t* p, int bytesPerPixel) {
    switch (bytesPerPixel) {
    case 2:
        return (p[0] | (unsigned(p[1]) << 8)) == colorKey16;
    case 3:
        return p[0] == 0x0F && p[1] == 0 && p[2] == 0x0F;
    default: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return (v & 0xFFFFFF) == colorKey32;
    }
    }
}

// Fills width x height pixels at dst (rows pitch apart) with the key of that pixel size.
void fillWithKey(std::uint8_t* dst, int pitch, int width, int height, int bytesPerPixel);

// Sets the top byte of width 32-bit pixels at row to 0xFF (opaque), as the display format has them.
void makeOpaque32(std::uint8_t* row, int width);

// Keyed compose over width x height pixels: dst holds the picture; every OSD pixel that is not the key
// replaces it (out = osd == key ? picture : osd). 32-bit pixels are compared without their top byte.
void composeKeyed(const std::uint8_t* osd, int osdPitch, std::uint8_t* dst, int dstPitch, int width,
                  int height, int bytesPerPixel);

} // namespace Vorel
