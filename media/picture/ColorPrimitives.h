#pragma once

#include "media/base/PrimitiveTypes.h"
#include "media/picture/ColorRowKit.h"

#include <cstdint>

namespace Vorel {

// Which YUV equations a conversion uses.
//  Studio (ITU-R BT.601, 8-bit studio range): R = 1.164 (Y - 16) + 1.596 Cr, G = 1.164 (Y - 16) - 0.392 Cb
//  - 0.813 Cr, B = 1.164 (Y - 16) + 2.017 Cb.
//  Full (analogue BT.601, luma unscaled): R = Y + 1.140 Cr, G = Y - 0.394 Cb - 0.581 Cr, B = Y + 2.032 Cb.
// Cb and Cr are the chroma samples minus 128; results are clamped to 0..255.
enum class YuvForm { studio, full };

// Colour conversions between planar 4:2:0 and packed pixels. The chroma planes have (width / 2) x
// (height / 2) samples, each serving a 2 x 2 block of pixels; a last odd row or column takes the last
// chroma sample there is, and a picture without chroma (width or height 1) is treated as grey.
// Packed RGB is in the byte order of device-independent bitmaps: blue, green, red (then 0 for 32 bits);
// 16-bit pixels are little-endian words, 5-6-5 with red in the top five bits, 5-5-5 with red in bits 10-14.
class ColorPrimitives {
public:
    ColorPrimitives() = delete;

    static int yuv420ToBgr24(const std::uint8_t* y, int yStep, const std::uint8_t* cb, const std::uint8_t* cr,
                             int cStep, std::uint8_t* dst, int dstStep, PrimSize roi, YuvForm form);
    static int yuv420ToBgr32(const std::uint8_t* y, int yStep, const std::uint8_t* cb, const std::uint8_t* cr,
                             int cStep, std::uint8_t* dst, int dstStep, PrimSize roi, YuvForm form);
    static int yuv420ToBgr565(const std::uint8_t* y, int yStep, const std::uint8_t* cb,
                              const std::uint8_t* cr, int cStep, std::uint8_t* dst, int dstStep, PrimSize roi,
                              YuvForm form);
    static int yuv420ToBgr555(const std::uint8_t* y, int yStep, const std::uint8_t* cb,
                              const std::uint8_t* cr, int cStep, std::uint8_t* dst, int dstStep, PrimSize roi,
                              YuvForm form);
    // Any of the four above through a chosen variant of the row loop (the others use colorRowKit()).
    static int yuv420ToPacked(const ColorRowKit& kit, PackedFormat format, const std::uint8_t* y, int yStep,
                              const std::uint8_t* cb, const std::uint8_t* cr, int cStep, std::uint8_t* dst,
                              int dstStep, PrimSize roi, YuvForm form);
    // Packed 4:2:2, bytes Y0 Cb Y1 Cr per pixel pair; each chroma row serves two rows. An odd last pixel
    // has no pair and is left out.
    static int yuv420ToYuy2(const std::uint8_t* y, int yStep, const std::uint8_t* cb, const std::uint8_t* cr,
                            int cStep, std::uint8_t* dst, int dstStep, PrimSize roi);
    // Inverse of the studio form (integer BT.601 coefficients), chroma from the mean of each 2 x 2 block.
    // The chroma planes get (width / 2) x (height / 2) samples.
    static int bgr24ToYuv420(const std::uint8_t* src, int srcStep, std::uint8_t* y, int yStep,
                             std::uint8_t* cb, std::uint8_t* cr, int cStep, PrimSize roi);
};

} // namespace Vorel
