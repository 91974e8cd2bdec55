/*
 * Decides whether a range touches the calendar day or hour around a given time. Both public
 * methods widen the time to an inclusive window and leave the comparison to one helper.
 */
#include "foundation/TimeRange.h"

namespace Vorel {

namespace {

bool overlapsWindow(const TimeRange& range, const PackedTime& first, const PackedTime& last) {
    // The tests below compare times without generations, which orders the bounds only within one
    // generation.
    if (range.begin.isValid() && range.end.isValid() && range.begin.generation != range.end.generation)
        return true;
    if (range.begin.isValid() && last < range.begin.time)
        return false;
    if (range.end.isValid() && range.end.time < first)
        return false;
    return true;
}

} // namespace

bool TimeRange::overlapsDay(const PackedTime& t) const {
    if (!t.isValid())
        return false;
    return overlapsWindow(*this, PackedTime(t.year(), t.month(), t.day(), 0, 0, 0),
                          PackedTime(t.year(), t.month(), t.day(), 23, 59, 59));
}

bool TimeRange::overlapsHour(const PackedTime& t) const {
    if (!t.isValid())
        return false;
    // For 14:35:20 the window runs from 14:00:00 to 14:59:59 of that day.
    return overlapsWindow(*this, PackedTime(t.year(), t.month(), t.day(), t.hour(), 0, 0),
                          PackedTime(t.year(), t.month(), t.day(), t.hour(), 59, 59));
}

} // namespace Vorel
