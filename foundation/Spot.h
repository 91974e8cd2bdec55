#pragma once

#include "foundation/PackedTime.h"

#include <compare>
#include <cstdint>

namespace Vorel {

class Stream;

// The time key of every record: generation, date-time and tick (order within one second). Spots order
// word by word, unsigned, in that order; an invalid spot has generation 0xFFFFFFFF and so sorts after
// every valid one. On disk: 12 bytes, the three words little-endian.
class Spot {
public:
    static constexpr std::uint32_t invalidGeneration = 0xFFFFFFFFu;
    // Tick of a range end that must take in the whole second.
    static constexpr std::uint32_t lastTick = 0xFFFFFFFFu;
    static constexpr std::uint32_t storedSize = 12;

    constexpr Spot() = default;
    constexpr Spot(std::uint32_t generation, const PackedTime& time, std::uint32_t tick)
        : generation(generation), time(time), tick(tick) {}

    constexpr void set(std::uint32_t newGeneration, const PackedTime& newTime, std::uint32_t newTick) {
        generation = newGeneration;
        time = newTime;
        tick = newTick;
    }

    // The tick is never checked.
    constexpr bool isValid() const { return generation != invalidGeneration && time.isValid(); }
    // Keeps the tick and the time's year bits.
    constexpr void invalidate() {
        generation = invalidGeneration;
        time.invalidate();
    }

    constexpr bool operator==(const Spot&) const = default;
    constexpr std::strong_ordering operator<=>(const Spot& other) const {
        if (auto c = generation <=> other.generation; c != 0)
            return c;
        if (auto c = time <=> other.time; c != 0)
            return c;
        return tick <=> other.tick;
    }

    // Same generation and the same calendar hour. Spots with an invalid time never match.
    bool isSameHour(const Spot& other) const;
    // Same generation, and other lies on this day or the next by day number within the month, or later
    // than this by at most 86,400 seconds of local time.
    bool isSameOrNextDay(const Spot& other) const;
    // As isSameOrNextDay for hours, with a window of 3,600 seconds.
    bool isSameOrNextHour(const Spot& other) const;

    // Day 1 00:00:00 of the following month, tick 0. Past 2033 (or from an invalid time) the time is
    // the invalid value that sorts after every valid time, so the result stays an upper bound.
    Spot startOfNextMonth() const;
    // One day (one hour) later by UTC arithmetic, tick 0; past 2033 as startOfNextMonth.
    Spot nextDay() const;
    Spot nextHour() const;

    // Three 4-byte words through the stream; false at the first failed operation.
    bool write(Stream& stream) const;
    bool read(Stream& stream);

    std::uint32_t generation = invalidGeneration;
    PackedTime time;
    std::uint32_t tick = 0;
};

} // namespace Vorel
