// The inner loop of the 4:2:0 to packed RGB conversions: whole rows, two at a time where they share a
// chroma row. The SSSE3 and AVX2 variants convert blocks of 16 pixels (32 for AVX2) in 16-bit fixed point,
// within one step of the portable 16.16 loop, and the pixels after a row's last block in that loop's own
// arithmetic. Every variant gives the same bytes; the widest the processor has is chosen once when the
// program loads, as it is the fastest on every row measured.
#pragma once

#include <cstdint>

namespace Vorel {

/// The colour equations of a conversion in 16.16 fixed point: pixel = clamp((yScale (Y - yOffset) +
/// the chroma terms + 1/2) >> 16), with U = cb - 128 and V = cr - 128.
struct YuvCoefficients {
    int yScale, yOffset, redCr, greenCb, greenCr, blueCb;
};

enum class PackedFormat { bgr24, bgr32, bgr565, bgr555 };

/// A variant's row loop made ready, once a picture, for one format and one conversion's equations.
struct ColorRowLoop {
    /// Converts one row, or two rows (yStep and outStep apart) that share their chroma, `width` pixels
    /// each: blocks of 16 pixels in the variant's fixed point, the rest as the portable loop makes them.
    /// Null where the portable loop does every pixel.
    void (*run)(const ColorRowLoop& loop, const std::uint8_t* ys, int yStep, const std::uint8_t* cb,
                const std::uint8_t* cr, std::uint8_t* out, int outStep, int rows, int width) = nullptr;
    /// The equations in 16.16, for the rest.
    YuvCoefficients exact{};
    /// The equations in the variant's own fixed point.
    std::int16_t red = 0, greenU = 0, greenV = 0, blue = 0, luma = 0, lumaOffset = 0;
};

struct ColorRowKit {
    ColorRowLoop (*prepare)(PackedFormat format, const YuvCoefficients& k);
    const char* name;
};

/// The variant the conversions use.
const ColorRowKit& colorRowKit();
/// The variant that leaves every pair to the portable loop.
const ColorRowKit& portableColorRowKit();
/// The SSSE3 and AVX2 variants, or null where the processor or the build has none.
const ColorRowKit* ssse3ColorRowKit();
const ColorRowKit* avx2ColorRowKit();

} // namespace Vorel
