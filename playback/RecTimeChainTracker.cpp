/*
 * Walks hour records bank by bank and partition by partition, merging those of one unit into
 * cell_. attach hands the reader the addresses of the range fields, and open fills these before it
 * loads the first or last unit. The navigation methods place the reader and then call loadUnit,
 * which normally leaves it one record beyond the merged unit, so next and previous compare units
 * instead of counting steps. Returned pointers lead to cell_, and the next load overwrites what
 * they show.
 */
#include "playback/RecTimeChainTracker.h"

#include "storage/image/StorageHeader.h"
#include "storage/model/Storage.h"

namespace Vorel {

namespace {

using BankList = Partition::BankList;

const BankList* recTimeList(const Partition* p) {
    return p->banksOfType(BankType::REC_TIME);
}

} // namespace

RecTimeChainTracker::~RecTimeChainTracker() {
    detach();
}

void RecTimeChainTracker::attach(StorageGroup* group, bool useReadCache) {
    close();
    // close returns early when open was not called, yet first, last or moveTo may have hung the
    // reader on a bank all the same.
    if (reader_.isHungOn())
        reader_.hangOff();
    group_ = group;
    partition_ = nullptr;
    bank_ = nullptr;
    reader_.initWithCache(useReadCache);
    for (Spot& s : earliest_)
        s.invalidate();
    covered_.invalidate();
    // Only addresses are handed over here, while every range is still invalid; collectFrameRanges
    // later fills the same fields in place.
    for (unsigned t = BankType::TIME_LAPSE; t <= BankType::PRE_EVENT_LAST; ++t)
        reader_.setDataBegin(t, &earliest_[t - BankType::TIME_LAPSE]);
    reader_.setDataBegin(RecTimeReader::coveredBegin, &covered_.begin);
    reader_.setDataBegin(RecTimeReader::coveredEnd, &covered_.end);
}

const RecTime* RecTimeChainTracker::open(bool fromFirst) {
    open_ = true;
    // Must come before first, because firstBank finds nothing while covered_.begin is invalid.
    collectFrameRanges();
    return fromFirst ? first() : last();
}

// Keeps the group and the collected ranges, so open can be called again without attach. The cell
// keeps its content too, but current gives null once the reader is off.
void RecTimeChainTracker::close() {
    if (!open_)
        return;
    open_ = false;
    if (reader_.isHungOn())
        reader_.hangOff();
    bank_ = nullptr;
}

void RecTimeChainTracker::detach() {
    close();
    if (reader_.isHungOn())
        reader_.hangOff();
    group_ = nullptr;
    partition_ = nullptr;
    bank_ = nullptr;
    reader_.reset();
}

// The first valid spot of a slot stays, so partitions must be offered in walk order. covered_
// spans the earliest and the latest of these begins, not the end of the recording: slots beginning
// at 10:00 and 12:00 give a range from 10:00 to 12:00.
void RecTimeChainTracker::noteEarliest(unsigned slot, const Spot& spot) {
    if (slot >= slotCount || earliest_[slot].isValid())
        return;
    earliest_[slot] = spot;
    if (!spot.isValid())
        return;
    if (!covered_.begin.isValid() || spot < covered_.begin)
        covered_.begin = spot;
    if (!covered_.end.isValid() || covered_.end < spot)
        covered_.end = spot;
}

void RecTimeChainTracker::collectFrameRanges() {
    for (Spot& s : earliest_)
        s.invalidate();
    covered_.invalidate();
    // The ranges stay invalid without a group, so firstBank returns null.
    if (group_ == nullptr)
        return;
    // Images that keep every camera's frames in the time-lapse banks say so in the storage header.
    const bool perTypeBanks =
        !group_->storages().empty() && group_->storages().front()->storageHeader().formatKind == 1;
    // A slot is the bank type counted from time-lapse: event type 6 gives slot 1, and camera 3's
    // pre-event type 10 gives slot 2 + 3 = 5.
    constexpr unsigned eventSlot = BankType::EVENT - BankType::TIME_LAPSE;
    constexpr unsigned firstCameraSlot = BankType::PRE_EVENT - BankType::TIME_LAPSE;
    for (Partition* p = group_->firstPartition(); p != nullptr; p = StorageGroup::nextPartition(p)) {
        const Spot timeLapse = p->listRange(BankType::TIME_LAPSE).begin;
        noteEarliest(0, timeLapse);
        // Without banks per type, the event slot and every camera slot take the time-lapse begin.
        noteEarliest(eventSlot, perTypeBanks ? p->listRange(BankType::EVENT).begin : timeLapse);
        for (unsigned n = 0; n < maxCameras; ++n)
            noteEarliest(firstCameraSlot + n,
                         perTypeBanks ? p->listRange(BankType::PRE_EVENT + n).begin : timeLapse);
    }
}

const RecHour::Index* RecTimeChainTracker::record() {
    return reader_.isHungOn() ? reader_.current() : nullptr;
}

// A bank ending exactly at the covered begin still counts. The walk ends at the first partition
// without a storage, as in the other bank walks here.
Bank* RecTimeChainTracker::firstBank() {
    if (group_ == nullptr || !covered_.begin.isValid())
        return nullptr;
    for (Partition* p = group_->firstPartition(); p != nullptr && p->storage() != nullptr;
         p = StorageGroup::nextPartition(p))
        for (Bank* b = recTimeList(p)->head(); b != nullptr; b = BankList::next(b))
            if (!(b->end < covered_.begin)) {
                partition_ = p;
                return b;
            }
    return nullptr;
}

// Unlike firstBank, this does not look at the covered range.
Bank* RecTimeChainTracker::lastBank() {
    if (group_ == nullptr)
        return nullptr;
    for (Partition* p = group_->lastPartition(); p != nullptr && p->storage() != nullptr;
         p = StorageGroup::prevPartition(p))
        if (Bank* b = recTimeList(p)->tail()) {
            partition_ = p;
            return b;
        }
    return nullptr;
}

// The partition argument changes only when the bank found lies in another partition; partitions
// with an empty list are passed over. A null bank starts the search in the partition after the
// given one.
Bank* RecTimeChainTracker::followingBank(Bank* bank, Partition*& partition) const {
    if (bank != nullptr)
        if (Bank* b = BankList::next(bank))
            return b;
    for (Partition* p = partition ? StorageGroup::nextPartition(partition) : nullptr;
         p != nullptr && p->storage() != nullptr; p = StorageGroup::nextPartition(p))
        if (Bank* b = recTimeList(p)->head()) {
            partition = p;
            return b;
        }
    return nullptr;
}

Bank* RecTimeChainTracker::precedingBank(Bank* bank, Partition*& partition) const {
    if (bank != nullptr)
        if (Bank* b = BankList::prev(bank))
            return b;
    for (Partition* p = partition ? StorageGroup::prevPartition(partition) : nullptr;
         p != nullptr && p->storage() != nullptr; p = StorageGroup::prevPartition(p))
        if (Bank* b = recTimeList(p)->tail()) {
            partition = p;
            return b;
        }
    return nullptr;
}

bool RecTimeChainTracker::hangOnBank(Bank* bank, bool fromFirst) {
    // Set before the outcome is known: after a refusal, nextBank and previousBank go on from the
    // refused bank, and they notice a failed walk by bank_ having changed.
    bank_ = bank;
    if (reader_.isHungOn() && reader_.bank() == bank) {
        if (fromFirst)
            reader_.moveToFirst();
        else
            reader_.moveToLast();
        return record() != nullptr;
    }
    if (reader_.isHungOn())
        reader_.hangOff();
    return reader_.hangOn(bank, fromFirst) && record() != nullptr;
}

bool RecTimeChainTracker::nextBank() {
    Bank* const from = bank_;
    Partition* const fromPartition = partition_;
    Partition* p = partition_;
    // A bank the reader refuses is passed over.
    for (Bank* b = followingBank(from, p); b != nullptr; b = followingBank(b, p))
        if (hangOnBank(b, true)) {
            // The partition is committed only with a bank that was hung on, so it stays in step
            // with the reader.
            partition_ = p;
            return true;
        }
    // Every following bank was refused: returns to the last record of the starting bank, where a
    // forward walk had run out.
    if (from != nullptr && bank_ != from) {
        hangOnBank(from, false);
        partition_ = fromPartition;
    }
    return false;
}

bool RecTimeChainTracker::previousBank() {
    // Cut to the hour so that the hour holding the covered begin stays reachable: with a begin of
    // 14:25 the limit is 14:00, so a bank ending at 14:10 is still tried and one ending at 13:50
    // ends the walk.
    const Spot limit = truncateToHour(covered_.begin);
    Bank* const from = bank_;
    Partition* const fromPartition = partition_;
    Partition* p = partition_;
    for (Bank* b = precedingBank(from, p); b != nullptr; b = precedingBank(b, p)) {
        if (limit.isValid() && b->end < limit)
            break;
        if (hangOnBank(b, false)) {
            partition_ = p;
            return true;
        }
    }
    // Mirror of nextBank: goes back to the first record of the starting bank.
    if (from != nullptr && bank_ != from) {
        hangOnBank(from, true);
        partition_ = fromPartition;
    }
    return false;
}

// The bank changes only when the reader has no further record in the current one.
bool RecTimeChainTracker::step(bool forward) {
    if (forward)
        return reader_.moveToNext() != nullptr || nextBank();
    return reader_.moveToPrev() != nullptr || previousBank();
}

// Starts from the reader's record and must be entered at the edge of the unit facing the walk, or
// part of the unit is lost. Marks are combined bit by bit: kinds 1 at 10:00 and 2 at 11:00 give a
// day cell with 3.
const RecTime* RecTimeChainTracker::loadUnit(bool forward) {
    cell_.init();
    const RecHour::Index* rec = record();
    if (rec == nullptr)
        return nullptr;
    cell_.setTime(rec->spot);
    while (rec != nullptr && unitOf(rec->spot) == cell_.spot) {
        for (unsigned c = 0; c < maxCameras; ++c)
            cell_.channelKinds[c] |= rec->channelKinds[c];
        // The chain ends here; the reader may still stand on a record of this unit, so going on
        // could merge it without end.
        if (!step(forward))
            break;
        rec = record();
    }
    return &cell_;
}

Spot RecTimeChainTracker::nextUnitStart(const Spot& spot) const {
    switch (cell_.unit) {
    case RecTime::MONTH:
        return spot.startOfNextMonth();
    case RecTime::DAY:
        return spot.nextDay();
    default:
        return spot.nextHour();
    }
}

const RecTime* RecTimeChainTracker::first() {
    Bank* b = firstBank();
    if (b == nullptr) {
        if (reader_.isHungOn())
            reader_.hangOff();
        bank_ = nullptr;
        cell_.init();
        return nullptr;
    }
    // A refused bank is already in bank_, so nextBank carries on with the one after it.
    if (!hangOnBank(b, true) && !nextBank())
        return nullptr;
    // The bank may begin before the covered begin, so its older hours are skipped.
    if (covered_.begin.isValid())
        reader_.moveTo(covered_.begin, true);
    return loadUnit(true);
}

const RecTime* RecTimeChainTracker::last() {
    Bank* b = lastBank();
    if (b == nullptr) {
        if (reader_.isHungOn())
            reader_.hangOff();
        bank_ = nullptr;
        cell_.init();
        return nullptr;
    }
    if (!hangOnBank(b, false) && !previousBank())
        return nullptr;
    return loadUnit(false);
}

const RecTime* RecTimeChainTracker::next() {
    if (!reader_.isHungOn())
        return first();
    // Skips records up to and including the cell's unit, which also handles a change of direction:
    // after previous loaded 14:00 the reader may stand at 13:00, and next then steps over 13:00
    // and 14:00 to reach 15:00. When the chain runs out, the cell stays as it was.
    for (const RecHour::Index* rec = record(); rec == nullptr || !(cell_.spot < unitOf(rec->spot));
         rec = record())
        if (!step(true))
            return nullptr;
    return loadUnit(true);
}

const RecTime* RecTimeChainTracker::previous() {
    if (!reader_.isHungOn())
        return last();
    for (const RecHour::Index* rec = record(); rec == nullptr || !(unitOf(rec->spot) < cell_.spot);
         rec = record())
        if (!step(false))
            return nullptr;
    return loadUnit(false);
}

// Passes over banks that end before the target unit, then either searches a bank that spans it or
// settles beside a gap. All comparisons use whole units, so with days a bank ending at 09:00 on
// the target day is not passed over.
const RecTime* RecTimeChainTracker::moveTo(const Spot& spot, bool forward) {
    const Spot target = unitOf(spot);
    Bank* b = firstBank();
    if (b == nullptr) {
        if (reader_.isHungOn())
            reader_.hangOff();
        bank_ = nullptr;
        cell_.init();
        return nullptr;
    }
    Partition* p = partition_;
    // The last bank passed over, kept with its partition as the place to fall back to when the
    // target lies in a gap or after the last bank.
    Bank* examined = nullptr;
    Partition* examinedPartition = nullptr;
    while (b != nullptr) {
        if (unitOf(b->end) < target) {
            examined = b;
            examinedPartition = p;
            b = followingBank(b, p);
            continue;
        }
        if (!(target < unitOf(b->begin))) {
            if (!forward) {
                // The unit may go on in the following banks: a backward merge starts from the last of them.
                Partition* q = p;
                for (Bank* n = followingBank(b, q); n != nullptr && !(target < unitOf(n->begin));
                     n = followingBank(n, q)) {
                    b = n;
                    p = q;
                }
            }
            partition_ = p;
            if (!hangOnBank(b, forward)) {
                // A refused bank counts as passed over, since the unit may go on in the next one.
                examined = b;
                examinedPartition = p;
                b = followingBank(b, p);
                continue;
            }
            // A damaged bank is not searched (the reader stays where it stood): the walk covers the rest,
            // so that the merge never starts in a unit on the wrong side of the target.
            if (forward) {
                reader_.moveTo(target, true);
                for (const RecHour::Index* rec = record(); rec != nullptr && unitOf(rec->spot) < target;
                     rec = record())
                    if (!step(true))
                        break;
            } else {
                // Still in the next unit (its first hour found): back into the unit or the banks before it.
                const Spot after = nextUnitStart(target);
                // For the day 12 May the reader aims at 13 May, then steps back over any record of
                // 13 May, so the merge starts at the last hour of the 12th.
                reader_.moveTo(after, false);
                for (const RecHour::Index* rec = record(); rec != nullptr && !(unitOf(rec->spot) < after);
                     rec = record())
                    if (!step(false))
                        break;
            }
            const RecTime* cell = loadUnit(forward);
            // With no record in the target unit, the cell holds a neighbouring unit: null is
            // returned, and current gives that neighbour.
            return cell != nullptr && cell->spot == target ? cell : nullptr;
        }
        // A gap before this bank.
        if (forward || examined == nullptr) {
            partition_ = p;
            if (!hangOnBank(b, true) && !nextBank())
                return nullptr;
            loadUnit(true);
        } else {
            partition_ = examinedPartition;
            if (!hangOnBank(examined, false) && !previousBank())
                return nullptr;
            loadUnit(false);
        }
        return nullptr;
    }
    // The target lies after every bank: in both directions the last unit that can be read is
    // merged backward for current to give.
    if (examined != nullptr) {
        partition_ = examinedPartition;
        if (hangOnBank(examined, false) || previousBank())
            loadUnit(false);
    }
    return nullptr;
}

const RecTime* RecTimeChainTracker::current() {
    return reader_.isHungOn() && cell_.spot.isValid() ? &cell_ : nullptr;
}

} // namespace Vorel
