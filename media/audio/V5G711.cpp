/*
 * Expands one-byte codes to 16-bit samples through two 256-entry tables built at compile time from
 * the expansion functions. open picks the law and frame size, and decode looks each byte up
 * without carrying anything between calls.
 */
#include "media/audio/V5G711.h"

#include <algorithm>
#include <array>

namespace Vorel {

namespace {

constexpr std::int16_t muLawSample(std::uint8_t code) {
    // Codes arrive inverted: 0x00 becomes 0xFF, t is 252 << 7 = 32256, and the result is 132 -
    // 32256 = -32124.
    const int u = static_cast<std::uint8_t>(~code);
    const int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return static_cast<std::int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

constexpr std::int16_t aLawSample(std::uint8_t code) {
    // Even bits arrive inverted: 0xD5 becomes 0x80, segment 0, and gives 8, half a step above
    // zero.
    const int a = code ^ 0x55;
    const int seg = (a & 0x70) >> 4;
    int t = (a & 0x0F) << 4;
    if (seg == 0)
        t += 8;
    else
        t = (t + 0x108) << (seg - 1);
    return static_cast<std::int16_t>((a & 0x80) ? t : -t);
}

template <std::int16_t (*Expand)(std::uint8_t)>
constexpr std::array<std::int16_t, 256> makeTable() {
    std::array<std::int16_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = Expand(static_cast<std::uint8_t>(i));
    return t;
}

constexpr auto kMuLaw = makeTable<muLawSample>();
constexpr auto kALaw = makeTable<aLawSample>();

} // namespace

void V5G711::open(Law law, std::uint32_t samplesPerFrame) {
    law_ = law;
    samplesPerFrame_ = samplesPerFrame;
}

std::int16_t V5G711::expand(Law law, std::uint8_t code) {
    return (law == Law::aLaw ? kALaw : kMuLaw)[code];
}

std::size_t V5G711::decode(const std::uint8_t* payload, std::size_t length, std::int16_t* out,
                           std::size_t capacity) const {
    if (!payload || !out)
        return 0;
    const auto& table = law_ == Law::aLaw ? kALaw : kMuLaw;
    const std::size_t n = std::min<std::size_t>({samplesPerFrame_, length, capacity});
    for (std::size_t i = 0; i < n; ++i)
        out[i] = table[payload[i]];
    return n;
}

} // namespace Vorel
