// The picture decoder's per-block pixel work: the 8 x 8 inverse transform written to or added onto the
// picture, and half-pixel prediction. A portable variant and an SSE2 variant compute the same bytes; the
// variant is chosen once when the program loads.
#pragma once

#include <cstdint>

namespace Vorel::codec::h263 {

struct BlockKit {
    /// Transforms the 8 x 8 coefficients (each within -2048..2047) and writes the clamped pixels.
    /// `rows` has bit r set when row r of the block may hold a non-zero coefficient; the block is
    /// clobbered.
    void (*put)(int16_t* block, unsigned rows, uint8_t* dst, int stride);
    /// The same, adding the transformed residual onto the pixels with saturation.
    void (*add)(int16_t* block, unsigned rows, uint8_t* dst, int stride);
    /// Full- or half-pixel average of a 16 x 16 (8 x 8) block from src, which has 17 (9) readable rows
    /// and columns wherever hx (hy) is set, 16 (8) otherwise.
    void (*average16)(const uint8_t* src, int srcStride, int hx, int hy, uint8_t* dst, int stride);
    void (*average8)(const uint8_t* src, int srcStride, int hx, int hy, uint8_t* dst, int stride);
    const char* name;
};

/// The variant the decoder uses.
const BlockKit& blockKit();
/// The portable variant, the reference of the others.
const BlockKit& portableBlockKit();
/// The SSE2 variant, or null where the processor or the build has none.
const BlockKit* sse2BlockKit();

} // namespace Vorel::codec::h263
