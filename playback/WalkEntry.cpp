/*
 * Places a spot among ranges by their bounds alone: reaching finds the range and checks the order,
 * and the other methods step back from its index to the entry.
 */
#include "playback/WalkEntry.h"

namespace Vorel {

std::size_t WalkEntry::reaching(const std::vector<TimeRange>& ranges, const Spot& spot) {
    std::size_t found = ranges.size();
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const TimeRange& r = ranges[i];
        if (!r.begin.isValid() || !r.end.isValid() || r.end < r.begin)
            return outOfOrder;
        if (i > 0 && (r.begin < ranges[i - 1].begin || r.end < ranges[i - 1].end))
            return outOfOrder;
        // The loop runs on after a match, because later ranges must still pass the order checks.
        if (found == ranges.size() && !(r.end < spot))
            found = i;
    }
    return found;
}

std::size_t WalkEntry::bank(const std::vector<TimeRange>& ranges, const Spot& spot) {
    const std::size_t found = reaching(ranges, spot);
    // outOfOrder is the largest size_t, so it is tested before 1 is subtracted.
    return found == outOfOrder || found == 0 ? 0 : found - 1;
}

// With ranges 1-10, 11-20 and 21-30, spot 15 gives 1, spot 11 gives 0 and spot 35 gives the last,
// 2.
std::size_t WalkEntry::partition(const std::vector<TimeRange>& ranges, const Spot& spot) {
    const std::size_t found = reaching(ranges, spot);
    if (found == outOfOrder || ranges.empty())
        return outOfOrder;
    if (found < ranges.size() && ranges[found].begin < spot)
        return found;
    return found == 0 ? 0 : found - 1;
}

Bank* WalkEntry::bank(const Partition::BankList& list, const Spot& spot, Spot& passedEnd) {
    std::vector<TimeRange> ranges;
    for (Bank* b = list.head(); b != nullptr; b = Partition::BankList::next(b))
        ranges.emplace_back(b->begin, b->end);
    std::size_t n = ranges.empty() ? 0 : bank(ranges, spot);
    Bank* b = list.head();
    for (; b != nullptr && n > 0; --n) {
        notePassed(passedEnd, b->end);
        b = Partition::BankList::next(b);
    }
    return b;
}

} // namespace Vorel
