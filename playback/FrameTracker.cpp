/*
 * Walks the frames of a storage group partition by partition. A FrameChainSet merges the chains of
 * one partition, and the methods here choose the partition and move on when the set runs out.
 * Steps end in current(), which asks the top plugin whether the frame's data is wanted and reads
 * it into buffer_ unless cache_ shows that it is there already. attach() supplies the group before
 * any walk. mark() and restore() share a single bookmark, which leapsPast() uses too.
 */
#include "playback/FrameTracker.h"

#include "playback/WalkEntry.h"

#include <vector>

namespace Vorel {

// Plugins form a stack linked through below_, and current() asks only the top one. Each change
// raises pluginChanges_, which makes cached data count as stale.
FrameTracker::Plugin::Plugin(FrameTracker& tracker) : tracker_(tracker), below_(tracker.pluginTop_) {
    tracker.pluginTop_ = this;
    ++tracker.pluginChanges_;
}

FrameTracker::Plugin::~Plugin() {
    // After detach() the top is null, so a plugin destroyed later leaves it alone.
    if (tracker_.pluginTop_ == this)
        tracker_.pluginTop_ = below_;
    ++tracker_.pluginChanges_;
}

FrameTracker::~FrameTracker() {
    detach();
}

void FrameTracker::attach(StorageGroup* group, bool useReadCache) {
    group_ = group;
    channelMask_ = 0xFFFFFFFFu;
    chainSet_.reset(useReadCache);
    // The bookmark points into the former group and must not outlive the change.
    savedPartition_ = nullptr;
    cache_.valid = false;
}

void FrameTracker::setBuffer(uint8_t* buffer, uint32_t size) {
    buffer_ = buffer;
    bufferSize_ = buffer ? size : 0;
    // Even the same buffer again: its owner may have written into it.
    cache_.valid = false;
}

// The mask chooses banks, not single frames: with mask 1, a bank recording cameras 0 and 3 (mask
// 9) still gives the frames of both.
void FrameTracker::setChannels(const uint32_t& mask) {
    chainSet_.setChannels(mask);
    channelMask_ = mask;
}

const Frame* FrameTracker::open(bool fromFirst) {
    open_ = true;
    return fromFirst ? first() : last();
}

void FrameTracker::close() {
    if (!open_)
        return;
    open_ = false;
    chainSet_.unhang();
    cache_.valid = false;
}

void FrameTracker::detach() {
    close();
    // A walk started by first() or moveTo() without open() is still hung here, because close()
    // returned early.
    chainSet_.unhang();
    buffer_ = nullptr;
    bufferSize_ = 0;
    group_ = nullptr;
    channelMask_ = 0;
    chainSet_.detach();
    savedPartition_ = nullptr;
    pluginTop_ = nullptr;
    ++pluginChanges_;
    cache_.valid = false;
}

const Frame* FrameTracker::hangOnFrom(Partition* partition, bool forward) {
    // On the same partition the set is only repositioned, which spares unhanging its readers.
    if (chainSet_.isHung() && chainSet_.partition() == partition) {
        if (forward)
            chainSet_.first();
        else
            chainSet_.last();
    } else {
        chainSet_.unhang();
        chainSet_.hangOn(partition, forward);
    }
    // The set's own result is passed over in favour of current(), which also loads the data.
    return current();
}

const Frame* FrameTracker::hangOnPartition(Partition* partition, bool forward) {
    if (partition == nullptr)
        return nullptr;
    return hangOnFrom(partition, forward);
}

// Only the first partition with frames is tried. If its banks are all refused the result is null,
// but the set stays hung there and next() goes on to later partitions.
const Frame* FrameTracker::first() {
    if (group_ != nullptr)
        for (Partition* p = group_->firstPartition(); p != nullptr; p = StorageGroup::nextPartition(p))
            if (p->hasFrames())
                return hangOnFrom(p, true);
    chainSet_.unhang();
    return nullptr;
}

const Frame* FrameTracker::last() {
    if (group_ != nullptr)
        for (Partition* p = group_->lastPartition(); p != nullptr; p = StorageGroup::prevPartition(p))
            if (p->hasFrames())
                return hangOnFrom(p, false);
    chainSet_.unhang();
    return nullptr;
}

const Frame* FrameTracker::next() {
    if (!chainSet_.isHung())
        return first();
    if (chainSet_.next() != nullptr)
        return current();
    for (Partition* p = StorageGroup::nextPartition(chainSet_.partition()); p != nullptr;
         p = StorageGroup::nextPartition(p))
        if (p->hasFrames()) {
            chainSet_.unhang();
            chainSet_.hangOn(p, true);
            return current();
        }
    // The set stays hung on its partition, so another next() does not start over at first().
    return nullptr;
}

const Frame* FrameTracker::previous() {
    if (!chainSet_.isHung())
        return last();
    // Mirror of next(): an earlier partition is entered at its last frame.
    if (chainSet_.previous() != nullptr)
        return current();
    for (Partition* p = StorageGroup::prevPartition(chainSet_.partition()); p != nullptr;
         p = StorageGroup::prevPartition(p))
        if (p->hasFrames()) {
            chainSet_.unhang();
            chainSet_.hangOn(p, false);
            return current();
        }
    return nullptr;
}

// Returns a frame only when the chosen partition's range holds spot. Otherwise it gives null, yet
// leaves the set on the nearest end of a partition if there is one. With partitions 0-50 and
// 60-90, spot 55 going forward stands at the start of the second, and spot 95 at its end.
const Frame* FrameTracker::moveTo(const Spot& spot, bool forward) {
    if (group_ == nullptr) {
        chainSet_.unhang();
        return nullptr;
    }
    Partition* chosen = nullptr;
    Partition* examined = nullptr;
    if (forward) {
        for (Partition* p = group_->firstPartition(); p != nullptr; p = StorageGroup::nextPartition(p)) {
            if (!p->hasFrames())
                continue;
            examined = p;
            const TimeRange r = p->frameRange();
            // A partition whose end is not valid cannot be ruled out, so it is chosen.
            if (!(r.end.isValid() && r.end < spot)) {
                chosen = p;
                break;
            }
        }
    } else {
        for (Partition* p = group_->lastPartition(); p != nullptr; p = StorageGroup::prevPartition(p)) {
            if (!p->hasFrames())
                continue;
            examined = p;
            const TimeRange r = p->frameRange();
            if (!(r.begin.isValid() && spot < r.begin)) {
                chosen = p;
                break;
            }
        }
    }
    if (chosen == nullptr) {
        if (examined != nullptr)
            hangOnFrom(examined, !forward); // forward: the latest partition at its last frame
        else
            chainSet_.unhang();
        return nullptr;
    }
    if (!chainSet_.isHung() || chainSet_.partition() != chosen) {
        chainSet_.unhang();
        chainSet_.hangOn(chosen, forward);
    }
    if (chosen->frameRange().contains(spot))
        return chainSet_.moveTo(spot, forward) != nullptr ? current() : nullptr;
    if (forward)
        chainSet_.first();
    else
        chainSet_.last();
    return nullptr;
}

const Frame* FrameTracker::enterNear(const Spot& spot, Spot& passedEnd) {
    if (group_ == nullptr || !spot.isValid())
        return first();
    std::vector<Partition*> parts;
    std::vector<TimeRange> ranges;
    for (Partition* p = group_->firstPartition(); p != nullptr; p = StorageGroup::nextPartition(p))
        if (p->hasFrames()) {
            parts.push_back(p);
            ranges.push_back(p->frameRange());
        }
    // The result indexes both parts and ranges, which are filled in step and hold only partitions
    // with frames.
    const std::size_t at = WalkEntry::partition(ranges, spot);
    if (at == WalkEntry::outOfOrder)
        return first();
    // These partitions are skipped whole; for index 2 the ends of partitions 0 and 1 are noted.
    for (std::size_t i = 0; i < at; ++i)
        WalkEntry::notePassed(passedEnd, ranges[i].end);
    chainSet_.unhang();
    chainSet_.hangOn(parts[at], true);
    // When no chain gives an entry, next() asks them once more and then tries the following
    // partitions.
    return chainSet_.enterNear(spot, passedEnd) != nullptr ? current() : next();
}

bool FrameTracker::banksInOrder() const {
    if (group_ == nullptr)
        return false;
    std::vector<TimeRange> partitions;
    for (const Partition* p = group_->firstPartition(); p != nullptr; p = StorageGroup::nextPartition(p)) {
        if (!p->hasFrames())
            continue;
        partitions.push_back(p->frameRange());
        // Each chain's list is judged by itself, so banks of different chains may overlap in time.
        for (unsigned i = 0; i < FrameChainSet::chainCount; ++i) {
            const Partition::BankList* list = p->banksOfType(FrameChainSet::bankType(i));
            if (list == nullptr || list->empty())
                continue;
            std::vector<TimeRange> banks;
            for (const Bank* b = list->head(); b != nullptr; b = Partition::BankList::next(b)) {
                if ((b->flags & Bank::INDEX_DAMAGED) != 0)
                    return false;
                banks.emplace_back(b->begin, b->end);
            }
            // Only the out-of-order result matters here; the first begin merely serves as a spot
            // to ask with.
            if (WalkEntry::reaching(banks, banks.front().begin) == WalkEntry::outOfOrder)
                return false;
        }
    }
    // The empty test must come first, since front() needs an element. A group without frames
    // counts as in order, a missing group does not.
    return partitions.empty() ||
           WalkEntry::reaching(partitions, partitions.front().begin) != WalkEntry::outOfOrder;
}

// The stand changes when the chain moves or reads, so the bytes count as held only for the same
// frame, buffer, size and plugin stack.
bool FrameTracker::cacheHolds() const {
    return cache_.valid && cache_.stand == chainSet_.stand() && cache_.buffer == buffer_ &&
           cache_.size == bufferSize_ && cache_.plugins == pluginChanges_;
}

const Frame* FrameTracker::current() {
    const Frame* f = chainSet_.isHung() ? chainSet_.current() : nullptr;
    if (f == nullptr) {
        dataLoaded_ = false;
        cache_.valid = false;
        return nullptr;
    }
    // Without a plugin that accepts the frame, or without a buffer, the frame is still returned,
    // only without data.
    if (pluginTop_ == nullptr || !pluginTop_->accept(*f) || buffer_ == nullptr) {
        dataLoaded_ = false;
        cache_.valid = false;
        return f;
    }
    if (cacheHolds()) {
        // The bank may have been freed or reused since the read: the check throws as the read would.
        chainSet_.checkCurrent();
        // Asked again because a load count changed by the check calls for a fresh read. A frame
        // with bad data is never served from the cache.
        if (cacheHolds() && !f->dataBad) {
            dataLoaded_ = true;
            return f;
        }
    }
    // Cleared before the read, so that a read that throws leaves no valid cache behind.
    cache_.valid = false;
    // Loaded only when the data really arrived: a failed read must not leave the previous frame's bytes
    // passing for this one.
    dataLoaded_ = chainSet_.readData(buffer_, bufferSize_) && !f->dataBad;
    // The stand is taken after the read, because reading counts as a change on the chain.
    if (dataLoaded_)
        cache_ = {true, chainSet_.stand(), buffer_, bufferSize_, pluginChanges_};
    return f;
}

bool FrameTracker::checkRecord() {
    if (!chainSet_.isHung() || chainSet_.current() == nullptr)
        return false;
    // The result concerns the record alone: buffer_ is not filled, and the next current() that
    // wants data reads it again.
    cache_.valid = false;
    dataLoaded_ = false;
    return chainSet_.readData(nullptr, 0);
}

void FrameTracker::mark() {
    if (chainSet_.isHung()) {
        savedPartition_ = chainSet_.partition();
        chainSet_.mark();
    } else {
        savedPartition_ = nullptr;
    }
}

const Frame* FrameTracker::restore() {
    if (savedPartition_ == nullptr) {
        chainSet_.unhang();
        return nullptr;
    }
    if (!chainSet_.isHung() || chainSet_.partition() != savedPartition_) {
        chainSet_.unhang();
        // hangOn() gives the chains their lists again; the position it takes is then replaced by
        // the saved one, which it does not touch.
        chainSet_.hangOn(savedPartition_, true);
    }
    return chainSet_.restore();
}

// Tells whether a frame at or before end still follows soon. With end 100 and frames 120, 130, 90
// ahead, the third makes it true. It overwrites an earlier mark(), and its steps may fill buffer_
// with later frames, so current() has to be called afterwards to load the restored one.
bool FrameTracker::leapsPast(const Spot& end) {
    if (!end.isValid())
        return false;
    mark();
    bool leaps = false;
    int looked = 0;
    int stepped = 0;
    // Damaged index entries do not count as looked at, so the second limit keeps a long run of
    // them from prolonging the search.
    for (const Frame* f = next(); f != nullptr && looked < leapLookahead && stepped < 4 * leapLookahead;
         f = next()) {
        ++stepped;
        if (f->indexBad)
            continue;
        ++looked;
        if (!(end < f->time)) {
            leaps = true;
            break;
        }
    }
    // restore() stands first so that it runs whatever leaps says.
    return restore() != nullptr && leaps;
}

} // namespace Vorel
