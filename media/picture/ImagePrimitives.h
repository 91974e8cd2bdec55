#pragma once

#include "media/base/PrimitiveTypes.h"

#include <cstddef>
#include <cstdint>

namespace Vorel {

// The 8-bit image primitives of the presentation layer: memory, fills, copies, brightness, 3 x 3 filters
// and resizing. Every operation returns a PrimStatus; "step" is the distance in bytes between rows.
// The loops are plain fixed-point C++ written so that the compiler vectorises them.
class ImagePrimitives {
public:
    ImagePrimitives() = delete;

    // Selects the processor's code variant. There is one portable variant, so this always succeeds;
    // it exists so that callers run it once before any picture is processed.
    static int init();

    // 32-byte aligned block; null for 0 bytes or when memory runs out. alignedFree accepts null.
    static std::uint8_t* alignedAlloc(std::size_t bytes);
    static void alignedFree(void* block);

    static int set8u(std::uint8_t value, std::uint8_t* dst, int len);
    static int set32u(std::uint32_t value, std::uint32_t* dst, int len);
    // Overlapping blocks are allowed.
    static int copy8u(const std::uint8_t* src, std::uint8_t* dst, int len);
    // roi.width bytes of roi.height rows.
    static int copy8uC1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, PrimSize roi);

    // Saturating add or subtract of a constant, in place.
    static int addC8uC1IR(std::uint8_t value, std::uint8_t* srcDst, int step, PrimSize roi);
    static int subC8uC1IR(std::uint8_t value, std::uint8_t* srcDst, int step, PrimSize roi);

    // 3 x 3 filters over roi; src and dst point at the region's first pixel, and the source must have one
    // readable pixel around the region. Every output comes from the source as it was before the call, even
    // when the source and destination are the same picture.
    // Box: rounded mean of the nine samples. Sharpen: (16 x centre - the eight neighbours) / 8, rounded,
    // clamped to 0..255.
    static int filterBox3x3(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                            PrimSize roi);
    static int filterSharpen3x3(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                                PrimSize roi);

    // Scales the source rectangle (clipped to the source picture) to dstRoi with factors xFactor and
    // yFactor (destination over source). Sampling is centre aligned: destination pixel x takes source
    // position (x + 0.5) / factor - 0.5 for linear interpolation (edges replicated) and the source
    // pixel containing (x + 0.5) / factor for nearest neighbour. Destination pixels that map beyond the
    // source rectangle take its last row or column.
    static int resize8uC1R(const std::uint8_t* src, PrimSize srcSize, int srcStep, PrimRect srcRoi,
                           std::uint8_t* dst, int dstStep, PrimSize dstRoi, double xFactor, double yFactor,
                           int interpolation);
    static int resize8uC3R(const std::uint8_t* src, PrimSize srcSize, int srcStep, PrimRect srcRoi,
                           std::uint8_t* dst, int dstStep, PrimSize dstRoi, double xFactor, double yFactor,
                           int interpolation);
};

} // namespace Vorel
