#pragma once
// The chain of one record kind inside one partition: walks the partition's list of banks of the type through
// one embedded bank reader, in list order, forwards and backwards, and positions by Spot. The text-in,
// event-log and clip chains are this template over their readers; a reader supplies the four moves, its
// current record (currentRecord or current), findSpot where the chain positions by Spot, and a hang-on that
// the chain calls through hangReader.
#include <cstdint>

#include "foundation/Spot.h"
#include "playback/WalkEntry.h"
#include "storage/model/Bank.h"
#include "storage/model/Partition.h"
#include "storage/model/StorageGroup.h"

namespace Vorel {

template <class Reader, class Record, uint8_t Type>
class RecordChainTracker {
public:
    using BankList = Partition::BankList;
    static constexpr uint8_t bankType = Type;

    RecordChainTracker() = default;
    virtual ~RecordChainTracker() { detach(); }
    RecordChainTracker(const RecordChainTracker&) = delete;
    RecordChainTracker& operator=(const RecordChainTracker&) = delete;

    // A partition the chain can walk: one that lists banks of the type.
    static bool qualifies(const Partition* partition) {
        const BankList* list = partition->banksOfType(Type);
        return list != nullptr && !list->empty();
    }

    void attach(StorageGroup* group, bool useReadCache) {
        unhang();
        group_ = group;
        partition_ = nullptr;
        list_ = nullptr;
        reader_.initWithCache(useReadCache);
    }

    const Record* hangOn(Partition* partition, bool forward) {
        partition_ = partition;
        list_ = partition != nullptr ? partition->banksOfType(Type) : nullptr;
        bank_ = nullptr;
        hung_ = true;
        return forward ? first() : last();
    }

    // Puts the reader on the bank at its first (last) record; false when the reader refuses the bank or the
    // bank holds no record.
    bool hangOnBank(Bank* bank, bool forward) {
        bank_ = bank;
        if (reader_.isHungOn() && reader_.bank() == bank)
            return (forward ? reader_.moveToFirst() : reader_.moveToLast()) != nullptr;
        if (reader_.isHungOn())
            reader_.hangOff();
        return hangReader(bank, forward) && readerCurrent() != nullptr;
    }

    const Record* first() {
        if (!hasBanks())
            return standOff();
        return enterFrom(nullptr, true);
    }

    const Record* last() {
        if (!hasBanks())
            return standOff();
        return enterFrom(nullptr, false);
    }

    const Record* next() {
        if (!hasBanks())
            return nullptr;
        if (reader_.isHungOn())
            if (const Record* r = reader_.moveToNext())
                return r;
        return enterFrom(bank_, true);
    }

    const Record* previous() {
        if (!hasBanks())
            return nullptr;
        if (reader_.isHungOn())
            if (const Record* r = reader_.moveToPrev())
                return r;
        return enterFrom(bank_, false);
    }

    // Null unless the reader's search finds a record (the reader's own rule for times between records);
    // callers read where the chain stands through current.
    const Record* moveTo(const Spot& spot, bool forward) {
        if (!hasBanks())
            return standOff();
        Bank* found = nullptr;
        if (forward) {
            for (Bank* b = list_->head(); b != nullptr; b = BankList::next(b))
                if (!(b->end < spot)) {
                    found = b;
                    break;
                }
            if (found == nullptr) {
                enterFrom(nullptr, false);
                return nullptr;
            }
        } else {
            for (Bank* b = list_->tail(); b != nullptr; b = BankList::prev(b))
                if (!(spot < b->begin)) {
                    found = b;
                    break;
                }
            if (found == nullptr) {
                enterFrom(nullptr, true);
                return nullptr;
            }
        }
        if (!hangOnBank(found, forward)) {
            // A refused bank must not hide the records beyond it.
            enterFrom(found, forward);
            return nullptr;
        }
        if (found->begin <= spot && spot <= found->end)
            return reader_.findSpot(spot, forward);
        return nullptr;
    }

    // Stands on the first record of the bank a forward walk that must meet every record from spot on
    // enters (playback/WalkEntry.h), without a search inside any bank; as first() from there. passedEnd
    // takes the latest end of the banks passed over.
    const Record* enterNear(const Spot& spot, Spot& passedEnd) {
        if (!hasBanks())
            return standOff();
        Bank* entry = WalkEntry::bank(*list_, spot, passedEnd);
        if (entry == list_->head())
            return first();
        return enterFrom(BankList::prev(entry), true);
    }

    const Record* current() { return reader_.isHungOn() ? readerCurrent() : nullptr; }

    void unhang() {
        if (!hung_)
            return;
        hung_ = false;
        if (reader_.isHungOn())
            reader_.hangOff();
        bank_ = nullptr;
    }

    void detach() {
        unhang();
        group_ = nullptr;
        partition_ = nullptr;
        list_ = nullptr;
        reader_.reset();
    }

    bool isHung() const { return hung_; }
    Partition* partition() const { return partition_; }
    StorageGroup* group() const { return group_; }
    Reader& reader() { return reader_; }

protected:
    // Hangs the reader on the bank at its first (last) record.
    virtual bool hangReader(Bank* bank, bool fromFirst) {
        if constexpr (requires { reader_.hangOn(bank, fromFirst); })
            return reader_.hangOn(bank, fromFirst);
        else
            return false;
    }

private:
    const Record* readerCurrent() {
        if constexpr (requires { reader_.currentRecord(); })
            return reader_.currentRecord();
        else
            return reader_.current();
    }

    bool hasBanks() const { return list_ != nullptr && !list_->empty(); }

    const Record* standOff() {
        if (reader_.isHungOn())
            reader_.hangOff();
        bank_ = nullptr;
        return nullptr;
    }

    // From the bank after (before) `from` (from the head or tail when null), the first bank that gives a
    // record. A bank the reader refuses (damaged, unreadable, empty) is passed over. None: the reader stays
    // where it was.
    const Record* enterFrom(Bank* from, bool forward) {
        Bank* b = from != nullptr ? (forward ? BankList::next(from) : BankList::prev(from))
                                  : (forward ? list_->head() : list_->tail());
        Bank* const before = bank_;
        const bool wasOn = reader_.isHungOn();
        for (; b != nullptr; b = forward ? BankList::next(b) : BankList::prev(b))
            if (hangOnBank(b, forward))
                return current();
        // Stepping past the end over refused banks: the chain keeps the record it stood on, so that turning
        // round steps from there.
        if (from != nullptr && wasOn && before != nullptr &&
            (!reader_.isHungOn() || reader_.bank() != before))
            hangOnBank(before, !forward);
        return nullptr;
    }

    StorageGroup* group_ = nullptr;
    Partition* partition_ = nullptr;
    const BankList* list_ = nullptr;
    Bank* bank_ = nullptr; // the bank last entered, kept when the reader refused it
    bool hung_ = false;
    Reader reader_;
};

} // namespace Vorel
