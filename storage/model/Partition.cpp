/*
 * Keeps the banks of one partition in one list per bank type and derives time ranges from them.
 * addBank keeps each list ordered by begin, and the range methods rely on that order to read a
 * head or tail instead of walking the list. Freeing sends banks back through the owning storage,
 * and reorder updates the partition's place there and in the group. Nothing here locks, and ranges
 * are recomputed on every call.
 */
#include "storage/model/Partition.h"

#include "storage/model/Storage.h"
#include "storage/model/StorageGroup.h"
#include "storage/model/StorageTrace.h"

namespace Vorel {

namespace {

// Earlier of two spots, an invalid one counting as none.
void takeEarlier(Spot& best, const Spot& candidate) {
    // The first valid candidate replaces an invalid best, so callers can start from a default
    // Spot.
    if (candidate.isValid() && (!best.isValid() || candidate < best))
        best = candidate;
}

void takeLater(Spot& best, const Spot& candidate) {
    if (candidate.isValid() && (!best.isValid() || best < candidate))
        best = candidate;
}

TimeRange rangeOrInvalid(const Spot& begin, const Spot& end) {
    // One valid end is enough to build a range; the other end is then passed on invalid.
    if (!begin.isValid() && !end.isValid())
        return TimeRange();
    return TimeRange(begin, end);
}

} // namespace

void Partition::clear() {
    // The banks are unlinked but neither freed nor returned to a storage. Call freeAllBanks first
    // if they are to be reused.
    for (auto& list : lists_)
        list.clear();
    key_ = Spot();
    storage_ = nullptr;
    listener = nullptr;
    storageLinks = {};
    groupLinks = {};
}

Partition::BankList* Partition::banksOfType(unsigned type) {
    // Callers passing an arbitrary type must handle null. Loops that stay within the listed types
    // use the result directly.
    return isListedBankType(type) ? &lists_[type - BankType::FIRST_LISTED] : nullptr;
}

const Partition::BankList* Partition::banksOfType(unsigned type) const {
    return isListedBankType(type) ? &lists_[type - BankType::FIRST_LISTED] : nullptr;
}

bool Partition::addBank(Bank& bank) {
    BankList* list = banksOfType(bank.type);
    if (!list)
        return false;
    bank.partitionKey = key_;
    // The search runs from the tail, so a bank with the latest begin is placed without walking.
    // With begins 10, 20 and 30, a bank at 20 goes after the existing 20, and one at 5 walks off
    // the front, leaving pos null, which inserts at the head.
    Bank* pos = list->tail();
    while (pos && bank.begin < pos->begin)
        pos = BankList::prev(pos);
    list->insertAfter(pos, &bank);
    if (listener)
        listener->bankAdded(*this, bank);
    return true;
}

bool Partition::removeBank(Bank& bank) {
    // The list is chosen by the bank's present type, so a bank must be removed before its type
    // changes; makeFree, for example, resets it.
    BankList* list = banksOfType(bank.type);
    if (!list || !list->remove(&bank)) {
        storageTrace("[%s:%s] bank is not here\n", "Vorel::Partition::removeBank", "");
        return false;
    }
    return true;
}

bool Partition::isEmpty() const {
    for (const auto& list : lists_)
        if (!list.empty())
            return false;
    return true;
}

bool Partition::hasFrames() const {
    for (unsigned t = BankType::TIME_LAPSE; t <= BankType::PRE_EVENT_LAST; ++t)
        if (!banksOfType(t)->empty())
            return true;
    return false;
}

TimeRange Partition::listRange(unsigned type) const {
    const BankList* list = banksOfType(type);
    if (!list || list->empty())
        return TimeRange();
    // The head has the earliest begin. The end is that of the bank that begins last, which need
    // not be the latest end in the list.
    return rangeOrInvalid(list->head()->begin, list->tail()->end);
}

TimeRange Partition::clipRange() const {
    const BankList* list = banksOfType(BankType::CLIP);
    if (list->empty())
        return TimeRange();
    Spot begin;
    // For clips every begin is examined and invalid ones are skipped, while the end still comes
    // from the tail.
    for (Bank* b = list->head(); b; b = BankList::next(b))
        takeEarlier(begin, b->begin);
    return rangeOrInvalid(begin, list->tail()->end);
}

TimeRange Partition::recTimeRange() const {
    const BankList* list = banksOfType(BankType::REC_TIME);
    if (list->empty())
        return TimeRange();
    Spot end;
    // Banks of this type may overlap: with 10 to 50 and 20 to 30 the tail would give 30, but the
    // scan gives 50.
    for (Bank* b = list->head(); b; b = BankList::next(b))
        takeLater(end, b->end);
    return rangeOrInvalid(list->head()->begin, end);
}

TimeRange Partition::rangeOfType(unsigned type) const {
    if (type == BankType::CLIP)
        return clipRange();
    if (type == BankType::REC_TIME)
        return recTimeRange();
    return listRange(type);
}

Bank* Partition::earliestFrameBank() const {
    Bank* best = nullptr;
    for (unsigned t = BankType::TIME_LAPSE; t <= BankType::PRE_EVENT_LAST; ++t) {
        Bank* head = banksOfType(t)->head();
        // Looking at the heads is enough because each list is ordered by begin. On equal begins
        // the lower type wins, since the comparison is strict.
        if (head && head->begin.isValid() && (!best || head->begin < best->begin))
            best = head;
    }
    return best;
}

Bank* Partition::latestFrameBank() const {
    Bank* best = nullptr;
    for (unsigned t = BankType::TIME_LAPSE; t <= BankType::PRE_EVENT_LAST; ++t) {
        Bank* tail = banksOfType(t)->tail();
        if (tail && tail->end.isValid() && (!best || best->end < tail->end))
            best = tail;
    }
    return best;
}

TimeRange Partition::frameRange() const {
    const Bank* first = earliestFrameBank();
    const Bank* last = latestFrameBank();
    return rangeOrInvalid(first ? first->begin : Spot(), last ? last->end : Spot());
}

TimeRange Partition::range() const {
    Spot begin;
    Spot end;
    for (unsigned t = BankType::FIRST_LISTED; t <= BankType::LAST_LISTED; ++t) {
        const BankList* list = banksOfType(t);
        if (list->empty())
            continue;
        // Clips get the same full scan of begins as in clipRange; the other types contribute the
        // begin of their head.
        if (t == BankType::CLIP) {
            for (Bank* b = list->head(); b; b = BankList::next(b))
                takeEarlier(begin, b->begin);
        } else {
            takeEarlier(begin, list->head()->begin);
        }
        takeLater(end, list->tail()->end);
    }
    return rangeOrInvalid(begin, end);
}

bool Partition::beginsBefore(const Partition& other) const {
    // An empty partition (invalid begin) sorts after every partition with data.
    return range().begin < other.range().begin;
}

bool Partition::freeList(unsigned type, bool writeBack) {
    BankList* list = banksOfType(type);
    // A type without a list has nothing to free and counts as success.
    if (!list)
        return true;
    bool ok = true;
    while (Bank* bank = list->popFront()) {
        // The bank has already left the list, so resetting its type is harmless. It must be made
        // free before the write, so that the stored record shows a free bank.
        bank->makeFree();
        Storage* owner = storage_ ? storage_ : bank->owner();
        // A failed write is remembered but does not stop the loop, so the list ends up empty and
        // each bank with an owner is still handed back.
        if (writeBack && owner && !owner->writeBankRecord(*bank))
            ok = false;
        if (owner)
            owner->putBank(*bank);
    }
    return ok;
}

bool Partition::freeAllBanks(bool writeBack) {
    bool ok = true;
    // freeList stands on the left of && so that it runs for every type even after an earlier
    // failure.
    for (unsigned t = BankType::FIRST_LISTED; t <= BankType::LAST_LISTED; ++t)
        ok = freeList(t, writeBack) && ok;
    return ok;
}

void Partition::reorder() {
    if (!storage_)
        return;
    // The partition is taken out before it is inserted again, because its links can hold one
    // position in the storage's list at a time. A storage without a group needs no further step.
    storage_->removePartition(*this);
    storage_->insertPartition(*this);
    if (StorageGroup* group = storage_->group()) {
        group->insertPartition(*this);
        group->moveStorageToFront(*storage_);
    }
}

} // namespace Vorel
