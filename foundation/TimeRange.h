#pragma once

#include "foundation/Spot.h"

namespace Vorel {

// A pair of spots, begin and end, both inclusive; an invalid bound is open and limits nothing.
// On disk: 24 bytes, begin then end.
class TimeRange {
public:
    static constexpr std::uint32_t storedSize = 2 * Spot::storedSize;

    constexpr TimeRange() = default;
    constexpr TimeRange(const Spot& begin, const Spot& end) : begin(begin), end(end) {}

    constexpr void invalidate() {
        begin.invalidate();
        end.invalidate();
    }

    constexpr bool operator==(const TimeRange&) const = default;

    constexpr bool contains(const Spot& spot) const {
        if (begin.isValid() && !(spot >= begin))
            return false;
        if (end.isValid() && !(spot <= end))
            return false;
        return true;
    }

    // Touching ranges overlap.
    constexpr bool overlaps(const TimeRange& other) const {
        if (end.isValid() && other.begin.isValid() && end < other.begin)
            return false;
        if (other.end.isValid() && begin.isValid() && other.end < begin)
            return false;
        return true;
    }

    // Whether the range reaches into the calendar day (hour) of t, by time alone. A range whose two
    // bounds lie in different generations is taken to overlap every day. An invalid t overlaps nothing.
    bool overlapsDay(const PackedTime& t) const;
    bool overlapsHour(const PackedTime& t) const;

    Spot begin;
    Spot end;
};

} // namespace Vorel
