#pragma once
// Where a forward walk that must meet every record from a spot on enters a list of banks or partitions,
// placed by their own begins and ends rather than by a search over their records (an index may be
// damaged, and a search lands by how much of it is known to be damaged). Walking on from the entry meets
// every record from the spot on, and before it at least each camera's last key frame before the spot:
// the walk enters the one before the bank where the spot lies.
#include "foundation/Spot.h"
#include "foundation/TimeRange.h"
#include "storage/model/Partition.h"

#include <cstddef>
#include <vector>

namespace Vorel {

class WalkEntry {
public:
    static constexpr std::size_t outOfOrder = static_cast<std::size_t>(-1);

    // Of the ranges in walking order, the first that does not end before spot (ranges.size() when every
    // one does); outOfOrder when they cannot place spot: a bound that is not valid, a begin after its own
    // end, or a begin or an end before the one of the range before it.
    static std::size_t reaching(const std::vector<TimeRange>& ranges, const Spot& spot);
    // The bank of a list to enter at its first record: the one before the bank reaching spot (the last
    // when every bank ends before it); the first bank when the list is out of order.
    static std::size_t bank(const std::vector<TimeRange>& ranges, const Spot& spot);
    // Of partitions' frame (or record) ranges in walking order, the partition to enter with its banks
    // placing spot: the one where spot lies, or the one before it when spot lies at or before a
    // partition's first record (its last banks hold each camera's last key frame before spot);
    // outOfOrder for none or ranges out of order.
    static std::size_t partition(const std::vector<TimeRange>& ranges, const Spot& spot);
    // The same over a partition's list of banks of one type: the bank to enter, null for an empty list.
    // passedEnd takes the latest end of the banks before it, which all end before spot.
    static Bank* bank(const Partition::BankList& list, const Spot& spot, Spot& passedEnd);
    // Makes passedEnd the later of itself and end.
    static void notePassed(Spot& passedEnd, const Spot& end) {
        if (!passedEnd.isValid() || passedEnd < end)
            passedEnd = end;
    }
};

} // namespace Vorel
