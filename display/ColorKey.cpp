/*
 * Paints the key colour into an OSD surface, lays that surface over a picture and sets the top
 * byte of 32-bit pixels. Pixels left at the key by fillWithKey are the ones composeKeyed skips, so
 * both must use the same pixel size. No state is kept between calls, and rows are addressed by
 * pitch, so padding after the width is not touched.
 */
#include "display/ColorKey.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vorel {

std::uint32_t colorKeyFor(int bytesPerPixel) {
    return bytesPerPixel == 2 ? colorKey16 : colorKey32;
}

void fillWithKey(std::uint8_t* dst, int pitch, int width, int height, int bytesPerPixel) {
    if (!dst || width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; ++y) {
        // The row offset is computed in ptrdiff_t, so a tall surface cannot overflow int and a
        // negative pitch steps upwards.
        std::uint8_t* p = dst + std::ptrdiff_t(y) * pitch;
        switch (bytesPerPixel) {
        case 2:
            for (int x = 0; x < width; ++x) {
                // The low byte goes first: 0x0801 is stored as 0x01, 0x08, the order composeKeyed
                // reads back.
                p[2 * x] = colorKey16 & 0xFF;
                p[2 * x + 1] = colorKey16 >> 8;
            }
            break;
        case 3:
            for (int x = 0; x < width; ++x) {
                p[3 * x] = 0x0F;
                p[3 * x + 1] = 0;
                p[3 * x + 2] = 0x0F;
            }
            break;
        default: {
            // The top byte is written as 0xFF; the comparison in composeKeyed masks it off, so
            // such a pixel still matches the key.
            const std::uint32_t v = 0xFF000000u | colorKey32;
            for (int x = 0; x < width; ++x)
                std::memcpy(p + 4 * x, &v, 4);
            break;
        }
        }
    }
}

void makeOpaque32(std::uint8_t* row, int width) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    for (; x + 4 <= width; x += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(row + 4 * x);
        // Unaligned load and store, because row need not start on a 16-byte boundary.
        _mm_storeu_si128(p, _mm_or_si128(_mm_loadu_si128(p), opaque));
    }
#endif
    // Finishes what the blocks of four left, for example the last 2 pixels of a width of 10, or
    // the whole row without SSE2.
    for (; x < width; ++x)
        row[4 * x + 3] = 0xFF;
}

void composeKeyed(const std::uint8_t* osd, int osdPitch, std::uint8_t* dst, int dstPitch, int width,
                  int height, int bytesPerPixel) {
    if (!osd || !dst || width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = osd + std::ptrdiff_t(y) * osdPitch;
        std::uint8_t* d = dst + std::ptrdiff_t(y) * dstPitch;
        switch (bytesPerPixel) {
        case 2:
            for (int x = 0; x < width; ++x) {
                const unsigned v = s[2 * x] | (unsigned(s[2 * x + 1]) << 8);
                if (v != colorKey16) {
                    d[2 * x] = s[2 * x];
                    d[2 * x + 1] = s[2 * x + 1];
                }
            }
            break;
        case 3:
            for (int x = 0; x < width; ++x) {
                if (!isColorKey(s + 3 * x, 3))
                    std::memcpy(d + 3 * x, s + 3 * x, 3);
            }
            break;
        default:
            for (int x = 0; x < width; ++x) {
                std::uint32_t v;
                // memcpy reads the pixel without requiring s to be aligned to 4 bytes.
                std::memcpy(&v, s + 4 * x, 4);
                if ((v & 0xFFFFFF) != colorKey32)
                    std::memcpy(d + 4 * x, &v, 4);
            }
            break;
        }
    }
}

} // namespace Vorel
