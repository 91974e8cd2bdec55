#pragma once
// A walker over one kind of non-frame record of a storage group: the group's partitions in time order,
// entering only those its chain qualifies, and inside one partition the chain. The text-in, event-log and
// clip trackers are this template over their chains. `current` is the one place a tracker may add work
// (the text-in tracker reads texts there); every positioning operation ends in it.
#include "foundation/Spot.h"
#include "foundation/TimeRange.h"
#include "playback/WalkEntry.h"
#include "storage/model/Partition.h"
#include "storage/model/StorageGroup.h"

#include <vector>

namespace Vorel {

template <class Chain, class Record>
class RecordTracker {
public:
    RecordTracker() = default;
    virtual ~RecordTracker() { detachChain(); }
    RecordTracker(const RecordTracker&) = delete;
    RecordTracker& operator=(const RecordTracker&) = delete;

    void attach(StorageGroup* group, bool useReadCache) {
        close();
        group_ = group;
        chain_.attach(group, useReadCache);
    }

    const Record* open(bool fromFirst) {
        open_ = true;
        return fromFirst ? first() : last();
    }

    void close() {
        if (!open_)
            return;
        open_ = false;
        chain_.unhang();
    }

    virtual void detach() { detachChain(); }

    // A partition whose banks all fail to open gives no record and is passed over, here and in the steps.
    const Record* first() {
        if (group_ != nullptr)
            for (Partition* p = group_->firstPartition(); p != nullptr; p = StorageGroup::nextPartition(p))
                if (Chain::qualifies(p)) {
                    hangOnQuietly(p, true);
                    if (chain_.current() != nullptr)
                        return current();
                }
        chain_.unhang();
        return nullptr;
    }

    const Record* last() {
        if (group_ != nullptr)
            for (Partition* p = group_->lastPartition(); p != nullptr; p = StorageGroup::prevPartition(p))
                if (Chain::qualifies(p)) {
                    hangOnQuietly(p, false);
                    if (chain_.current() != nullptr)
                        return current();
                }
        chain_.unhang();
        return nullptr;
    }

    const Record* next() { return step(true); }
    const Record* previous() { return step(false); }

    // Positions on the first record at or after the spot (forward), or the last at or before it. Null when
    // the chain finds no record there; the tracker then stands on the nearest record beyond a gap, or on
    // the last (first) record when the spot lies after (before) everything, and callers read it through
    // current.
    const Record* moveTo(const Spot& spot, bool forward) {
        Partition* chosen = nullptr;
        Partition* examined = nullptr;
        if (group_ != nullptr) {
            if (forward) {
                for (Partition* p = group_->firstPartition(); p != nullptr;
                     p = StorageGroup::nextPartition(p)) {
                    if (!Chain::qualifies(p))
                        continue;
                    examined = p;
                    const TimeRange r = p->rangeOfType(Chain::bankType);
                    if (!(r.end.isValid() && r.end < spot)) {
                        chosen = p;
                        break;
                    }
                }
            } else {
                for (Partition* p = group_->lastPartition(); p != nullptr;
                     p = StorageGroup::prevPartition(p)) {
                    if (!Chain::qualifies(p))
                        continue;
                    examined = p;
                    const TimeRange r = p->rangeOfType(Chain::bankType);
                    if (!(r.begin.isValid() && spot < r.begin)) {
                        chosen = p;
                        break;
                    }
                }
            }
        }
        if (chosen == nullptr) {
            if (examined != nullptr)
                hangOnQuietly(examined, !forward); // forward: the latest partition at its last record
            else
                chain_.unhang();
            return nullptr;
        }
        hangOnQuietly(chosen, forward);
        if (chosen->rangeOfType(Chain::bankType).contains(spot) && chain_.moveTo(spot, forward) != nullptr)
            return current();
        return nullptr;
    }

    // The first record of a forward walk that must meet every record from spot on, placed by the
    // partitions' and banks' own ranges as FrameTracker::enterNear places frames; the first record when
    // the partitions are out of order. passedEnd takes the latest end of the partitions and banks passed
    // over, which all end before spot.
    const Record* enterNear(const Spot& spot, Spot& passedEnd) {
        if (group_ == nullptr || !spot.isValid())
            return first();
        std::vector<Partition*> parts;
        std::vector<TimeRange> ranges;
        for (Partition* p = group_->firstPartition(); p != nullptr; p = StorageGroup::nextPartition(p))
            if (Chain::qualifies(p)) {
                parts.push_back(p);
                ranges.push_back(p->rangeOfType(Chain::bankType));
            }
        const std::size_t at = WalkEntry::partition(ranges, spot);
        if (at == WalkEntry::outOfOrder)
            return first();
        for (std::size_t i = 0; i < at; ++i)
            WalkEntry::notePassed(passedEnd, ranges[i].end);
        chain_.unhang();
        chain_.hangOn(parts[at], true);
        return chain_.enterNear(spot, passedEnd) != nullptr ? current() : step(true);
    }

    // Hangs the chain on the partition at its first (forward) or last record; on the partition it already
    // hangs on, only moves to that record.
    const Record* hangOnPartition(Partition* partition, bool forward) {
        if (partition == nullptr)
            return nullptr;
        hangOnQuietly(partition, forward);
        return current();
    }

    // The record the tracker stands on (null when the chain is not hung).
    virtual const Record* current() { return chain_.isHung() ? chain_.current() : nullptr; }

    bool isOpen() const { return open_; }
    StorageGroup* group() const { return group_; }
    Chain& chain() { return chain_; }

protected:
    void detachChain() {
        close();
        chain_.unhang();
        group_ = nullptr;
        chain_.detach();
    }

private:
    void hangOnQuietly(Partition* partition, bool forward) {
        if (chain_.isHung() && chain_.partition() == partition) {
            if (forward)
                chain_.first();
            else
                chain_.last();
        } else {
            chain_.unhang();
            chain_.hangOn(partition, forward);
        }
    }

    const Record* step(bool forward) {
        if (!chain_.isHung())
            return forward ? first() : last();
        if ((forward ? chain_.next() : chain_.previous()) != nullptr)
            return current();
        Partition* from = chain_.partition();
        for (Partition* p = forward ? StorageGroup::nextPartition(from) : StorageGroup::prevPartition(from);
             p != nullptr; p = forward ? StorageGroup::nextPartition(p) : StorageGroup::prevPartition(p)) {
            if (!Chain::qualifies(p))
                continue;
            chain_.unhang();
            chain_.hangOn(p, forward);
            // A partition whose banks all failed to open gives nothing: go on to the next one.
            if (chain_.current() != nullptr)
                return current();
        }
        if (chain_.partition() != from) {
            // Nothing readable further on: back to the record the walk ended on.
            chain_.unhang();
            chain_.hangOn(from, !forward);
        }
        return nullptr;
    }

    StorageGroup* group_ = nullptr;
    bool open_ = false;
    Chain chain_;
};

} // namespace Vorel
