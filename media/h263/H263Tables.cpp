/*
 * Expands compact code lists into lookup tables indexed by the next bits of a stream, so that one
 * lookup finds a short code whatever its length. The macroblock and motion codes share one
 * single-level builder, while the coefficient codes get a two-level table in which longer codes
 * are reached through a link entry. Each table is built on the first call of its accessor, and
 * later calls return the same object. Slots that no code covers keep length 0. The lists must stay
 * prefix-free, because a later code would overwrite the slots of an earlier one.
 */
#include "media/h263/H263Tables.h"

#include <cstddef>

namespace Vorel::codec::h263 {

namespace {

// The length is part of a code's identity, because leading zeros do not show in the number: 0x20
// stands in the TCOEF list with 9, 10 and 11 bits as three different codes.
struct Code {
    uint16_t bits;
    uint8_t length;
    int16_t value;
};

// Fills every table slot whose leading bits are the code.
template <size_t N>
std::array<VlcEntry, N> build(const Code* codes, size_t count, int tableBits) {
    std::array<VlcEntry, N> t{};
    for (size_t i = 0; i < count; ++i) {
        const Code& c = codes[i];
        // No code may be longer than tableBits, or this shift count turns negative. With 9 table
        // bits the code 011 leaves free = 6 and first = 3 << 6 = 192, so slots 192 to 255 all
        // receive it, whatever six bits follow.
        const int free = tableBits - c.length;
        const uint32_t first = uint32_t(c.bits) << free;
        for (uint32_t k = 0; k < (1u << free); ++k)
            t[first + k] = VlcEntry{c.length, c.value};
    }
    return t;
}

// MCBPC of I pictures: intra and intra with DQUANT, CBPC 0 to 3.
constexpr Code kMcbpcIntra[] = {
    {0b1, 1, kIntra * 4 + 0},       {0b001, 3, kIntra * 4 + 1},     {0b010, 3, kIntra * 4 + 2},
    {0b011, 3, kIntra * 4 + 3},     {0b0001, 4, kIntraQ * 4 + 0},   {0b000001, 6, kIntraQ * 4 + 1},
    {0b000010, 6, kIntraQ * 4 + 2}, {0b000011, 6, kIntraQ * 4 + 3}, {0b000000001, 9, kMcbpcStuffing},
};

// MCBPC of P pictures.
constexpr Code kMcbpcInter[] = {
    {0b1, 1, kInter * 4 + 0},          {0b0011, 4, kInter * 4 + 1},       {0b0010, 4, kInter * 4 + 2},
    {0b000101, 6, kInter * 4 + 3},     {0b011, 3, kInterQ * 4 + 0},       {0b0000111, 7, kInterQ * 4 + 1},
    {0b0000110, 7, kInterQ * 4 + 2},   {0b000000101, 9, kInterQ * 4 + 3}, {0b010, 3, kInter4V * 4 + 0},
    {0b0000101, 7, kInter4V * 4 + 1},  {0b0000100, 7, kInter4V * 4 + 2},  {0b00000101, 8, kInter4V * 4 + 3},
    {0b00011, 5, kIntra * 4 + 0},      {0b00000100, 8, kIntra * 4 + 1},   {0b00000011, 8, kIntra * 4 + 2},
    {0b0000011, 7, kIntra * 4 + 3},    {0b000100, 6, kIntraQ * 4 + 0},    {0b000000100, 9, kIntraQ * 4 + 1},
    {0b000000011, 9, kIntraQ * 4 + 2}, {0b000000010, 9, kIntraQ * 4 + 3}, {0b000000001, 9, kMcbpcStuffing},
};

// CBPY for intra macroblocks, values 0 to 15.
constexpr Code kCbpy[] = {
    {0b0011, 4, 0},   {0b00101, 5, 1}, {0b00100, 5, 2}, {0b1001, 4, 3},   {0b00011, 5, 4}, {0b0111, 4, 5},
    {0b000010, 6, 6}, {0b1011, 4, 7},  {0b00010, 5, 8}, {0b000011, 6, 9}, {0b0101, 4, 10}, {0b1010, 4, 11},
    {0b0100, 4, 12},  {0b1000, 4, 13}, {0b0110, 4, 14}, {0b11, 2, 15},
};

// MVD magnitudes in half pixels (the sign bit follows every code but the one of 0).
constexpr Code kMvd[] = {
    {0b1, 1, 0},
    {0b01, 2, 1},
    {0b001, 3, 2},
    {0b0001, 4, 3},
    {0b000011, 6, 4},
    {0b0000101, 7, 5},
    {0b0000100, 7, 6},
    {0b0000011, 7, 7},
    {0b000001011, 9, 8},
    {0b000001010, 9, 9},
    {0b000001001, 9, 10},
    {0b0000010001, 10, 11},
    {0b0000010000, 10, 12},
    {0b0000001111, 10, 13},
    {0b0000001110, 10, 14},
    {0b0000001101, 10, 15},
    {0b0000001100, 10, 16},
    {0b0000001011, 10, 17},
    {0b0000001010, 10, 18},
    {0b0000001001, 10, 19},
    {0b0000001000, 10, 20},
    {0b0000000111, 10, 21},
    {0b0000000110, 10, 22},
    {0b0000000101, 10, 23},
    {0b0000000100, 10, 24},
    {0b00000000111, 11, 25},
    {0b00000000110, 11, 26},
    {0b00000000101, 11, 27},
    {0b00000000100, 11, 28},
    {0b00000000011, 11, 29},
    {0b00000000010, 11, 30},
    {0b000000000011, 12, 31},
    {0b000000000010, 12, 32},
};

// TCOEF values: last << 12 | run << 6 | level, or kTcoefEscape.
constexpr int16_t kTcoefEscape = -1;
// Level takes bits 0 to 5, run bits 6 to 11 and last bit 12. The longest run listed, 40, packs to
// 4096 + 2560 + 1 = 6657, so packed values fit int16_t, stay positive and cannot collide with the
// escape mark.
constexpr int16_t rl(int last, int run, int level) {
    return int16_t(last << 12 | run << 6 | level);
}

// TCOEF (last, run, |level|); the sign bit follows each code.
constexpr Code kTcoef[] = {
    {0x2, 2, rl(0, 0, 1)},    {0xf, 4, rl(0, 0, 2)},    {0x15, 6, rl(0, 0, 3)},   {0x17, 7, rl(0, 0, 4)},
    {0x1f, 8, rl(0, 0, 5)},   {0x25, 9, rl(0, 0, 6)},   {0x24, 9, rl(0, 0, 7)},   {0x21, 10, rl(0, 0, 8)},
    {0x20, 10, rl(0, 0, 9)},  {0x7, 11, rl(0, 0, 10)},  {0x6, 11, rl(0, 0, 11)},  {0x20, 11, rl(0, 0, 12)},
    {0x6, 3, rl(0, 1, 1)},    {0x14, 6, rl(0, 1, 2)},   {0x1e, 8, rl(0, 1, 3)},   {0xf, 10, rl(0, 1, 4)},
    {0x21, 11, rl(0, 1, 5)},  {0x50, 12, rl(0, 1, 6)},  {0xe, 4, rl(0, 2, 1)},    {0x1d, 8, rl(0, 2, 2)},
    {0xe, 10, rl(0, 2, 3)},   {0x51, 12, rl(0, 2, 4)},  {0xd, 5, rl(0, 3, 1)},    {0x23, 9, rl(0, 3, 2)},
    {0xd, 10, rl(0, 3, 3)},   {0xc, 5, rl(0, 4, 1)},    {0x22, 9, rl(0, 4, 2)},   {0x52, 12, rl(0, 4, 3)},
    {0xb, 5, rl(0, 5, 1)},    {0xc, 10, rl(0, 5, 2)},   {0x53, 12, rl(0, 5, 3)},  {0x13, 6, rl(0, 6, 1)},
    {0xb, 10, rl(0, 6, 2)},   {0x54, 12, rl(0, 6, 3)},  {0x12, 6, rl(0, 7, 1)},   {0xa, 10, rl(0, 7, 2)},
    {0x11, 6, rl(0, 8, 1)},   {0x9, 10, rl(0, 8, 2)},   {0x10, 6, rl(0, 9, 1)},   {0x8, 10, rl(0, 9, 2)},
    {0x16, 7, rl(0, 10, 1)},  {0x55, 12, rl(0, 10, 2)}, {0x15, 7, rl(0, 11, 1)},  {0x14, 7, rl(0, 12, 1)},
    {0x1c, 8, rl(0, 13, 1)},  {0x1b, 8, rl(0, 14, 1)},  {0x21, 9, rl(0, 15, 1)},  {0x20, 9, rl(0, 16, 1)},
    {0x1f, 9, rl(0, 17, 1)},  {0x1e, 9, rl(0, 18, 1)},  {0x1d, 9, rl(0, 19, 1)},  {0x1c, 9, rl(0, 20, 1)},
    {0x1b, 9, rl(0, 21, 1)},  {0x1a, 9, rl(0, 22, 1)},  {0x22, 11, rl(0, 23, 1)}, {0x23, 11, rl(0, 24, 1)},
    {0x56, 12, rl(0, 25, 1)}, {0x57, 12, rl(0, 26, 1)}, {0x7, 4, rl(1, 0, 1)},    {0x19, 9, rl(1, 0, 2)},
    {0x5, 11, rl(1, 0, 3)},   {0xf, 6, rl(1, 1, 1)},    {0x4, 11, rl(1, 1, 2)},   {0xe, 6, rl(1, 2, 1)},
    {0xd, 6, rl(1, 3, 1)},    {0xc, 6, rl(1, 4, 1)},    {0x13, 7, rl(1, 5, 1)},   {0x12, 7, rl(1, 6, 1)},
    {0x11, 7, rl(1, 7, 1)},   {0x10, 7, rl(1, 8, 1)},   {0x1a, 8, rl(1, 9, 1)},   {0x19, 8, rl(1, 10, 1)},
    {0x18, 8, rl(1, 11, 1)},  {0x17, 8, rl(1, 12, 1)},  {0x16, 8, rl(1, 13, 1)},  {0x15, 8, rl(1, 14, 1)},
    {0x14, 8, rl(1, 15, 1)},  {0x13, 8, rl(1, 16, 1)},  {0x18, 9, rl(1, 17, 1)},  {0x17, 9, rl(1, 18, 1)},
    {0x16, 9, rl(1, 19, 1)},  {0x15, 9, rl(1, 20, 1)},  {0x14, 9, rl(1, 21, 1)},  {0x13, 9, rl(1, 22, 1)},
    {0x12, 9, rl(1, 23, 1)},  {0x11, 9, rl(1, 24, 1)},  {0x7, 10, rl(1, 25, 1)},  {0x6, 10, rl(1, 26, 1)},
    {0x5, 10, rl(1, 27, 1)},  {0x4, 10, rl(1, 28, 1)},  {0x24, 11, rl(1, 29, 1)}, {0x25, 11, rl(1, 30, 1)},
    {0x26, 11, rl(1, 31, 1)}, {0x27, 11, rl(1, 32, 1)}, {0x58, 12, rl(1, 33, 1)}, {0x59, 12, rl(1, 34, 1)},
    {0x5a, 12, rl(1, 35, 1)}, {0x5b, 12, rl(1, 36, 1)}, {0x5c, 12, rl(1, 37, 1)}, {0x5d, 12, rl(1, 38, 1)},
    {0x5e, 12, rl(1, 39, 1)}, {0x5f, 12, rl(1, 40, 1)}, {0x3, 7, kTcoefEscape},
};

} // namespace

// Slots 0 and 2 to 7 stay empty: of all codes starting with six zero bits only stuffing, slot 1,
// exists here.
const std::array<VlcEntry, 1 << kMcbpcBits>& mcbpcIntra() {
    static const auto t = build<1 << kMcbpcBits>(kMcbpcIntra, std::size(kMcbpcIntra), kMcbpcBits);
    return t;
}
// Only slot 0, nine zero bits, stays empty.
const std::array<VlcEntry, 1 << kMcbpcBits>& mcbpcInter() {
    static const auto t = build<1 << kMcbpcBits>(kMcbpcInter, std::size(kMcbpcInter), kMcbpcBits);
    return t;
}
// Slots 0 and 1 stay empty, as no code starts with five zero bits.
const std::array<VlcEntry, 1 << kCbpyBits>& cbpy() {
    static const auto t = build<1 << kCbpyBits>(kCbpy, std::size(kCbpy), kCbpyBits);
    return t;
}
// Slots 0 and 1 stay empty, so eleven zero bits in a row are no valid magnitude.
const std::array<VlcEntry, 1 << kMvdBits>& mvd() {
    static const auto t = build<1 << kMvdBits>(kMvd, std::size(kMvd), kMvdBits);
    return t;
}

const TcoefTables& tcoefTables() {
    static const TcoefTables t = [] {
        TcoefTables t{};
        int used = 0;
        auto entryOf = [](const Code& c) {
            TcoefEntry e;
            e.length = c.length;
            // The escape must be tested before unpacking, since -1 would come out as a last
            // coefficient with run 63 and level 63.
            if (c.value == kTcoefEscape) {
                e.flags = TcoefEntry::kEscape;
            } else {
                // Reverses rl(): 4225 gives 4225 >> 6 = 66, masked to run 2, then level 1 and last
                // 1.
                e.run = uint8_t((c.value >> 6) & 63);
                e.level = uint8_t(c.value & 63);
                e.flags = uint8_t(c.value >> 12) ? TcoefEntry::kLast : 0;
            }
            return e;
        };
        for (const Code& c : kTcoef) {
            if (c.length <= kTcoefFirstBits) {
                // A short code fills the first table as in build(): the two-bit code 0x2 leaves 7
                // free bits and takes slots 256 to 383.
                const int free = kTcoefFirstBits - c.length;
                const uint32_t at = uint32_t(c.bits) << free;
                for (uint32_t k = 0; k < (1u << free); ++k)
                    t.first[at + k] = entryOf(c);
                continue;
            }
            // A longer code is split into its first nine bits, which pick the link, and a tail of
            // one to three bits. The ten-bit code 0x21 has tail 1 and links from slot 0x21 >> 1 =
            // 16.
            const int tail = c.length - kTcoefFirstBits;
            TcoefEntry& link = t.first[c.bits >> tail];
            // Codes with the same first nine bits share one second table; whichever is listed
            // first creates the link.
            if (link.flags != TcoefEntry::kSecond) {
                // A link also has length 0, so a reader has to look at the flags before taking
                // length 0 for a bad code.
                link = TcoefEntry{0, uint8_t(used++), 0, TcoefEntry::kSecond};
                if (used > TcoefTables::kSecondTables)
                    return TcoefTables{}; // cannot happen with the code list above
            }
            // Continuing with 0x21: it is the first long code, so its second table is 0; its tail
            // bit 1 shifted by free = 2 gives at = 4, and slots 4 to 7 receive it.
            const int free = kTcoefSecondBits - tail;
            const uint32_t at =
                (uint32_t(link.run) << kTcoefSecondBits) + ((c.bits & ((1u << tail) - 1)) << free);
            // The stored length counts the whole code, including the nine bits already used for
            // the first lookup.
            for (uint32_t k = 0; k < (1u << free); ++k)
                t.second[at + k] = entryOf(c);
        }
        return t;
    }();
    return t;
}

// The header's extern declaration gives this const array external linkage. Values follow the index
// up to 6, then grow more slowly: 10 gives 9, and 27 to 31 all give 15.
const std::array<uint8_t, 32> kChromaQuant = {
    0,  1,  2,  3,  4,  5,  6,  6,  7,  8,  9,  9,  10, 10, 11, 11,
    12, 12, 12, 13, 13, 13, 14, 14, 14, 14, 14, 15, 15, 15, 15, 15,
};

} // namespace Vorel::codec::h263
