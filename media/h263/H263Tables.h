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
inline constexpr int kTcoefBits = 12; // longest TCOEF code without its sign bit

/// value = type * 4 + cbpc, or kMcbpcStuffing.
const std::array<VlcEntry, 1 << kMcbpcBits>& mcbpcIntra();
const std::array<VlcEntry, 1 << kMcbpcBits>& mcbpcInter();
/// value = CBPY of an intra macroblock (an inter macroblock uses its complement).
const std::array<VlcEntry, 1 << kCbpyBits>& cbpy();
/// value = magnitude in half pixels, 0 to 32.
const std::array<VlcEntry, 1 << kMvdBits>& mvd();

/// TCOEF in two levels, for the coefficient loop: a first table over the code's first kTcoefFirstBits
/// bits resolves the common short codes; each prefix of a longer code leads to a second table over the
/// next bits. 2.5 KiB in all where the single table takes 16 KiB.
inline constexpr int kTcoefFirstBits = 9;
inline constexpr int kTcoefSecondBits = kTcoefBits - kTcoefFirstBits;
struct TcoefEntry {
    enum Flag : uint8_t { kLast = 1, kEscape = 2, kSecond = 4, kInvalid = 8 };
    uint8_t length = 0; // of the code without its sign bit
    uint8_t run = 0;    // with kSecond: the second table's index
    uint8_t level = 0;  // |level|, 1 to 12
    uint8_t flags = kInvalid;
};
struct TcoefTables {
    static constexpr int kSecondTables = 64;
    std::array<TcoefEntry, 1 << kTcoefFirstBits> first;
    std::array<TcoefEntry, kSecondTables << kTcoefSecondBits> second;
};
const TcoefTables& tcoefTables();

inline constexpr std::array<uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

/// Chroma quantiser of Modified Quantization, indexed by the luma quantiser 0 to 31.
extern const std::array<uint8_t, 32> kChromaQuant;

} // namespace Vorel::codec::h263
