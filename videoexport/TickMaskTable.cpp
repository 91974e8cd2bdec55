/*
 * Builds a table of 32-bit masks, one for each frame count from 0 to 30, in which a set bit is a
 * tick to draw at. Counts up to 15 are listed by hand and the larger ones are derived as their
 * complements. Lookups cap the count, and one variant shifts the pattern to begin at tick 0.
 */
#include "videoexport/TickMaskTable.h"

#include <bit>
#include <initializer_list>

namespace Vorel::savevideo {

namespace {

constexpr std::uint32_t ticks(std::initializer_list<int> list) {
    std::uint32_t m = 0;
    for (int t : list)
        m |= 1u << t;
    return m;
}

constexpr std::uint32_t kHigh = 0xC0000000u;
constexpr std::uint32_t kAll = 0x3FFFFFFFu;

// Up to 15 frames: the ticks each count draws at.
constexpr std::array<std::uint32_t, 16> kLow = {
    0,
    ticks({14}) | kHigh,
    ticks({14, 29}) | kHigh,
    ticks({9, 19, 29}) | kHigh,
    ticks({7, 14, 22, 29}) | kHigh,
    ticks({5, 11, 17, 23, 29}) | kHigh,
    ticks({4, 9, 14, 19, 24, 29}) | kHigh,
    ticks({3, 8, 12, 16, 20, 25, 29}) | kHigh,
    ticks({3, 7, 10, 14, 18, 22, 25, 29}) | kHigh,
    ticks({2, 6, 9, 12, 16, 19, 22, 26, 29}) | kHigh,
    ticks({2, 5, 8, 11, 14, 17, 20, 23, 26, 29}) | kHigh,
    ticks({2, 4, 7, 10, 13, 15, 18, 21, 24, 26, 29}) | kHigh,
    ticks({2, 4, 7, 9, 12, 14, 17, 19, 22, 24, 27, 29}) | kHigh,
    ticks({1, 4, 6, 8, 11, 13, 15, 17, 20, 22, 24, 27, 29}) | kHigh,
    ticks({1, 3, 5, 8, 10, 12, 14, 16, 18, 20, 23, 25, 27, 29}) | kHigh,
    ticks({1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29}),
};

// Entry 20 is all 30 ticks without the 10 of entry 10, which leaves 20. Starting from kAll also
// keeps bits 30 and 31 out of these entries.
constexpr std::array<std::uint32_t, 31> build() {
    std::array<std::uint32_t, 31> t{};
    for (int n = 0; n <= 15; ++n)
        t[static_cast<std::size_t>(n)] = kLow[static_cast<std::size_t>(n)];
    // 16..29: every tick but those of 30 - n.
    for (int n = 16; n <= 29; ++n)
        t[static_cast<std::size_t>(n)] = kAll & ~kLow[static_cast<std::size_t>(30 - n)];
    t[30] = kAll;
    return t;
}

} // namespace

const std::array<std::uint32_t, 31> tickMaskTable = build();

std::uint32_t tickMaskFor(std::uint32_t count) {
    return tickMaskTable[count > 30 ? 30 : count];
}

std::uint32_t ownTimeTicks(std::uint32_t count) {
    // The high bits must go before the shift: for a count of 1 it moves by 14, and they would land
    // on ticks 16 and 17.
    const std::uint32_t ticks = tickMaskFor(count) & kAll;
    // Zero is answered separately because countr_zero would give 32, an undefined shift for a
    // 32-bit value.
    return ticks == 0 ? 0 : ticks >> std::countr_zero(ticks);
}

} // namespace Vorel::savevideo
