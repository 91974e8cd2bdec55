// Variable-length code tables of H.263 baseline (MCBPC for I and P pictures, CBPY, MVD, TCOEF) as
// direct lookup tables over the next bits, and the zigzag order.
#pragma once

#include <array>
#include <cstdint>

namespace Vorel::codec::h263 {

/// One decoded code: its length in bits (0 = no such code) and its value.
struct VlcEntry {
    uint8_t length = 0;
    int16_t value = 0;
};

/// Macroblock types of MCBPC.
enum MbType : int8_t { kInter = 0, kInterQ = 1, kInter4V = 2, kIntra = 3, kIntraQ = 4 };
inline constexpr int16_t kMcbpcStuffing = -1;

inline constexpr int kMcbpcBits = 9;
inline constexpr int kCbpyBits = 6;
inline constexpr int kMvdBits = 12;   // magnitude code, the sign bit follows
inline constexpr int kTcoefBits = 12; // code without its sign bit

/// value = type * 4 + cbpc, or kMcbpcStuffing.
const std::array<VlcEntry, 1 << kMcbpcBits>& mcbpcIntra();
const std::array<VlcEntry, 1 << kMcbpcBits>& mcbpcInter();
/// value = CBPY of an intra macroblock (an inter macroblock uses its complement).
const std::array<VlcEntry, 1 << kCbpyBits>& cbpy();
/// value = magnitude in half pixels, 0 to 32.
const std::array<VlcEntry, 1 << kMvdBits>& mvd();

/// TCOEF: value = last << 12 | run << 6 | level, or kTcoefEscape.
inline constexpr int16_t kTcoefEscape = -1;
const std::array<VlcEntry, 1 << kTcoefBits>& tcoef();

extern const std::array<uint8_t, 64> kZigzag;

/// Chroma quantiser of Modified Quantization, indexed by the luma quantiser 0 to 31.
extern const std::array<uint8_t, 32> kChromaQuant;

} // namespace Vorel::codec::h263
