/*
 * Joins the partitions of several storages into one time-ordered list and merges those that share
 * a key. addStorage picks the storage's place, then Storage::joinGroup calls back into
 * insertPartition or mergePartition for its partitions. A merged partition is recognised by its
 * null storage(), and its banks still name the storage they belong to through owner().
 * removeStorage relies on that to pull a storage's banks out again, and unmerge hands the merged
 * partitions back once at most one storage with data is left. The group holds pointers to its
 * storages without owning them, while merged partitions come from the pool and return to it.
 */
#include "storage/model/StorageGroup.h"

#include "storage/model/BankPool.h"
#include "storage/model/Storage.h"

#include <algorithm>
#include <cstring>

namespace Vorel {

StorageGroup::StorageGroup(BankPool& pool) : pool_(pool) {}

StorageGroup::StorageGroup() : StorageGroup(BankPool::global()) {}

StorageGroup::~StorageGroup() {
    // removeStorage erases the entry, which ends the loop, and makes the storage forget this
    // group.
    while (!storages_.empty())
        removeStorage(*storages_.back());
}

std::string readFaultText(const GroupReadFault& fault) {
    const std::string at = " at byte " + std::to_string(fault.offset);
    // A short read says where the read came short, not where the file now ends: it may have been cut
    // well before.
    return fault.error != 0 ? std::strerror(fault.error) + at
                            : "a read came short" + at + ": the file is shorter than when it was opened";
}

GroupReadFault StorageGroup::readFault() const {
    for (const Storage* s : storages_) {
        const ZavroDisk* disk = s->disk();
        if (disk == nullptr)
            continue;
        if (const ReadFault f = disk->readFault(); f.happened)
            return GroupReadFault{true, f.error, f.offset, disk->path()};
    }
    return {};
}

void StorageGroup::clearReadFaults() {
    for (Storage* s : storages_)
        if (ZavroDisk* disk = s->disk())
            disk->clearReadFault();
}

void StorageGroup::open(uint8_t mode) {
    mode_ = mode;
    merged_ = false;
}

void StorageGroup::close() {
    mode_ = MODE_PLAY;
    writer_ = false;
    merged_ = false;
}

void StorageGroup::addStorage(Storage& storage) {
    if (std::find(storages_.begin(), storages_.end(), &storage) != storages_.end())
        return;
    // The place is settled before joinGroup, which can take partitions out of the storage when
    // keys clash. Its partitions must already be built, as the begin of the last one decides where
    // a storage with data goes.
    auto pos = storages_.end();
    if (storage.isEmpty()) {
        // Empty storages stand in falling orderNumber: with 3 and 1 present, 2 goes between them.
        // Without a match the storage goes to the end.
        pos = std::find_if(storages_.begin(), storages_.end(),
                           [&](Storage* s) { return s->isEmpty() && s->orderNumber <= storage.orderNumber; });
    } else {
        const Spot newest = storage.partitions().tail()->range().begin;
        // Storages with data stand newest first, ahead of those without partitions. If the last
        // partitions begin at 50 and 30, a storage whose last one begins at 40 goes between them.
        pos = std::find_if(storages_.begin(), storages_.end(), [&](Storage* s) {
            const Partition* last = s->partitions().tail();
            return !last || last->range().begin <= newest;
        });
    }
    storages_.insert(pos, &storage);
    storage.joinGroup(*this);
    if (listener)
        listener->changed(0);
}

void StorageGroup::removeStorage(Storage& storage) {
    auto it = std::find(storages_.begin(), storages_.end(), &storage);
    if (it == storages_.end())
        return;
    storage.leaveGroup();
    // leaveGroup took out the partitions the storage owns. Merged ones belong to no storage, so
    // their lists are searched here for banks of the leaving storage.
    if (merged_) {
        Partition* p = partitions_.head();
        while (p) {
            Partition* next = PartitionList::next(p);
            if (!p->storage()) {
                for (unsigned t = BankType::FIRST_LISTED; t <= BankType::LAST_LISTED; ++t) {
                    Partition::BankList* list = p->banksOfType(t);
                    Bank* b = list->head();
                    while (b) {
                        // Taken before the removal, which unlinks b.
                        Bank* nb = Partition::BankList::next(b);
                        if (b->owner() == &storage)
                            list->remove(b);
                        b = nb;
                    }
                }
                // A merged partition is on no storage's list, so once its last bank is gone it is
                // returned to the pool here.
                if (p->isEmpty()) {
                    partitions_.remove(p);
                    pool_.returnPartition(p);
                }
            }
            p = next;
        }
    }
    storages_.erase(std::find(storages_.begin(), storages_.end(), &storage));
    if (merged_) {
        // Merging is needed while two or more storages hold data. With one left, its merged
        // partitions can become ordinary ones again.
        const auto withData =
            std::count_if(storages_.begin(), storages_.end(), [](Storage* s) { return !s->isEmpty(); });
        if (withData <= 1)
            unmerge();
    }
}

void StorageGroup::unmerge() {
    merged_ = false;
    Partition* p = partitions_.head();
    while (p) {
        Partition* next = PartitionList::next(p);
        if (!p->storage()) {
            Storage* owner = nullptr;
            // The first bank found names the owner for the whole partition, which works because at
            // most one storage with data remains when this runs.
            for (unsigned t = BankType::FIRST_LISTED; t <= BankType::LAST_LISTED && !owner; ++t)
                if (Bank* b = p->banksOfType(t)->head())
                    owner = b->owner();
            partitions_.remove(p);
            if (!owner) {
                pool_.returnPartition(p);
            } else if (Partition* own = owner->findPartition(p->key())) {
                movePartitionBanks(*p, *own);
                pool_.returnPartition(p);
                insertPartition(*own);
            } else {
                p->setStorage(owner);
                owner->insertPartition(*p);
                insertPartition(*p);
            }
        }
        p = next;
    }
}

void StorageGroup::insertPartition(Partition& partition) {
    // Taken out first so that the partition is not compared with itself. This lets callers use the
    // method to re-place a partition whose begin has changed.
    partitions_.remove(&partition);
    Partition* pos = partitions_.head();
    while (pos && !partition.beginsBefore(*pos))
        pos = PartitionList::next(pos);
    partitions_.insertBefore(pos, &partition);
}

void StorageGroup::removePartition(Partition& partition) {
    partitions_.remove(&partition);
}

Partition* StorageGroup::findPartition(const Spot& key) const {
    for (Partition* p = partitions_.head(); p; p = PartitionList::next(p))
        if (p->key() == key)
            return p;
    return nullptr;
}

bool StorageGroup::hasPartitionKey(const Spot& key) const {
    return findPartition(key) != nullptr;
}

// Partitions without banks of this type give invalid bounds and are passed over from both ends.
// The result follows list order and is not a minimum and maximum: partitions covering 10 to 50 and
// then 30 to 35 give 10 to 35.
TimeRange StorageGroup::rangeOfType(unsigned type) const {
    Spot begin;
    Spot end;
    for (Partition* p = partitions_.head(); p; p = PartitionList::next(p)) {
        const TimeRange r = p->rangeOfType(type);
        if (r.begin.isValid()) {
            begin = r.begin;
            break;
        }
    }
    for (Partition* p = partitions_.tail(); p; p = PartitionList::prev(p)) {
        const TimeRange r = p->rangeOfType(type);
        if (r.end.isValid()) {
            end = r.end;
            break;
        }
    }
    if (!begin.isValid() || !end.isValid())
        return TimeRange();
    return TimeRange(begin, end);
}

TimeRange StorageGroup::frameRange() const {
    Spot begin;
    Spot end;
    for (Partition* p = partitions_.head(); p; p = PartitionList::next(p)) {
        const TimeRange r = p->frameRange();
        if (r.begin.isValid()) {
            begin = r.begin;
            break;
        }
    }
    for (Partition* p = partitions_.tail(); p; p = PartitionList::prev(p)) {
        const TimeRange r = p->frameRange();
        if (r.end.isValid()) {
            end = r.end;
            break;
        }
    }
    if (!begin.isValid() || !end.isValid())
        return TimeRange();
    return TimeRange(begin, end);
}

TimeRange StorageGroup::recTimeRange() const {
    return rangeOfType(BankType::REC_TIME);
}

Storage* StorageGroup::acquireWriter() {
    if (storages_.empty())
        return nullptr;
    writer_ = true;
    Storage* first = storages_.front();
    // addStorage puts empty storages last with the lowest orderNumber at the back, so in a group
    // where nothing is recorded yet, writing starts with that one.
    return first->isEmpty() ? storages_.back() : first;
}

void StorageGroup::releaseWriter() {
    writer_ = false;
}

void StorageGroup::notifyStorageDamaged(Storage& storage) {
    if (listener)
        listener->storageDamaged(storage);
}

void StorageGroup::moveStorageToFront(Storage& storage) {
    auto it = std::find(storages_.begin(), storages_.end(), &storage);
    // Rotating keeps the order of the others: moving C in A, B, C gives C, A, B. The front storage
    // is the one acquireWriter looks at first.
    if (it != storages_.end())
        std::rotate(storages_.begin(), it, it + 1);
}

// Turns a storage's partition into an ownerless one with the same key. The owned partition leaves
// the group's list but stays, without banks, on its storage's list, where unmerge can find it by
// key and refill it. When the pool has no partition, null is returned before anything has moved.
Partition* StorageGroup::makeMergedPartition(Partition& owned) {
    Partition* merged = pool_.takePartition();
    if (!merged)
        return nullptr;
    merged->setKey(owned.key());
    // The banks move first because insertPartition places the merged partition by its begin.
    movePartitionBanks(owned, *merged);
    partitions_.remove(&owned);
    insertPartition(*merged);
    return merged;
}

void StorageGroup::movePartitionBanks(Partition& from, Partition& to) {
    for (unsigned t = BankType::FIRST_LISTED; t <= BankType::LAST_LISTED; ++t) {
        Partition::BankList* list = from.banksOfType(t);
        // A bank has one set of list links, so it is popped before addBank links it into the other
        // partition. addBank sorts it in by begin, which interleaves the banks of both sides in
        // time order.
        while (Bank* b = list->popFront())
            to.addBank(*b);
    }
}

void StorageGroup::mergePartition(Partition& joining) {
    Partition* target = findPartition(joining.key());
    if (!target)
        return;
    // A target with a storage means this is the first clash on the key. When a third storage
    // brings the same key, the target is already ownerless and just receives the banks.
    if (target->storage()) {
        Partition* merged = makeMergedPartition(*target);
        if (!merged)
            return;
        target = merged;
        merged_ = true;
    }
    movePartitionBanks(joining, *target);
    // The new banks may begin earlier than the target did. If it began at 50 and gains a bank from
    // 30, it must move ahead of a partition that begins at 40.
    insertPartition(*target);
}

} // namespace Vorel
