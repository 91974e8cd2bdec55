/*
 * Compares and advances the time keys of records and moves them through a Stream. The same-or-next
 * tests are directional: they ask whether the other spot follows this one closely, first by
 * calendar fields and then by elapsed seconds. The functions that step forward return tick 0 and
 * replace an invalid time with the one that sorts last, so their results still work as upper
 * bounds.
 */
#include "foundation/Spot.h"

#include "foundation/Stream.h"

namespace Vorel {

namespace {

constexpr bool sameDate(const PackedTime& a, const PackedTime& b) {
    return a.year() == b.year() && a.month() == b.month() && a.day() == b.day();
}

PackedTime lateIfInvalid(const PackedTime& t) {
    return t.isValid() ? t : PackedTime::invalidAfterAll();
}

} // namespace

bool Spot::isSameHour(const Spot& other) const {
    if (generation != other.generation || !time.isValid() || !other.time.isValid())
        return false;
    return sameDate(time, other.time) && time.hour() == other.time.hour();
}

bool Spot::isSameOrNextDay(const Spot& other) const {
    if (generation != other.generation || !time.isValid() || !other.time.isValid())
        return false;
    // Day numbers alone decide within a month: the 10th at 08:00 matches the 11th at 23:00, though
    // 39 hours lie between them.
    if (time.year() == other.time.year() && time.month() == other.time.month() &&
        (other.time.day() == time.day() || other.time.day() == time.day() + 1))
        return true;
    // Covers the turn of a month or year. From 31 January 12:00, 1 February 11:00 is 82,800
    // seconds later and matches; 13:00 is 90,000 and does not. A time that toTimeT turns into -1
    // never matches here.
    if (time < other.time) {
        const std::int64_t from = time.toTimeT();
        const std::int64_t to = other.time.toTimeT();
        return from != -1 && to != -1 && to - from <= 86400;
    }
    return false;
}

bool Spot::isSameOrNextHour(const Spot& other) const {
    if (generation != other.generation || !time.isValid() || !other.time.isValid())
        return false;
    if (sameDate(time, other.time) &&
        (other.time.hour() == time.hour() || other.time.hour() == time.hour() + 1))
        return true;
    // Covers midnight: 23:30 to 00:20 is 3,000 seconds and matches, 23:30 to 00:40 is 4,200 and
    // does not.
    if (time < other.time) {
        const std::int64_t from = time.toTimeT();
        const std::int64_t to = other.time.toTimeT();
        return from != -1 && to != -1 && to - from <= 3600;
    }
    return false;
}

Spot Spot::startOfNextMonth() const {
    PackedTime next = PackedTime::invalidAfterAll();
    if (time.isValid()) {
        // December has no month 13 to step to, so it rolls over to January of the next year.
        if (time.month() == 12)
            next = PackedTime(time.year() + 1, 1, 1, 0, 0, 0);
        else
            next = PackedTime(time.year(), time.month() + 1, 1, 0, 0, 0);
    }
    return Spot(generation, lateIfInvalid(next), 0);
}

Spot Spot::nextDay() const {
    return Spot(generation, lateIfInvalid(time.plus(TimeSpan(1, 0, 0, 0))), 0);
}

Spot Spot::nextHour() const {
    return Spot(generation, lateIfInvalid(time.plus(TimeSpan(0, 1, 0, 0))), 0);
}

bool Spot::write(Stream& stream) const {
    const std::uint32_t raw = time.value();
    return stream.write(&generation, 4) && stream.write(&raw, 4) && stream.write(&tick, 4);
}

bool Spot::read(Stream& stream) {
    // Read into a local array first, so a failed read leaves this spot unchanged.
    std::uint32_t words[3] = {};
    for (auto& word : words) {
        if (!stream.read(&word, 4))
            return false;
    }
    set(words[0], PackedTime(words[1]), words[2]);
    return true;
}

} // namespace Vorel
