/*
 * Keeps one storage's banks sorted between its partitions, a free list and a damaged list, and
 * keeps its partitions in step with the group's list. Banks and partitions are borrowed from the
 * pool: adoptBank fills the number table, buildPartitions sorts what it holds, joinGroup then
 * hands the partitions to a group, and detach gives everything back. Partition, free and damaged
 * lists run through the same links inside a bank, so a bank can be on one of them at a time.
 */
#include "storage/model/Storage.h"

#include "storage/model/BankPool.h"
#include "storage/model/StorageGroup.h"

#include <algorithm>

namespace Vorel {

Storage::Storage(BankPool& pool) : pool_(pool) {}

Storage::~Storage() {
    if (attached_)
        Storage::detach();
}

bool Storage::attach(ZavroDisk& disk) {
    attached_ = true;
    disk_ = &disk;
    writable_ = disk.isWritable();
    disk.setDeterminer(this);
    return true;
}

void Storage::detach() {
    if (group_)
        leaveGroup();
    attached_ = false;
    writable_ = false;
    // Another determiner may have been installed on the disk since attach; that one stays in
    // place.
    if (disk_ && disk_->determiner() == this)
        disk_->setDeterminer(nullptr);
    disk_ = nullptr;
    infoBank_ = nullptr;
    diskHeader_.clear();
    storageHeader_.clear();
    // Partitions go before banks because their lists run through links stored in the banks.
    releasePartitions();
    returnBanks();
}

bool Storage::freeAllBanks(bool writeBack) {
    bool ok = true;
    while (Partition* p = partitions_.head()) {
        // The call stands left of ok so that later partitions are still freed after one has
        // failed.
        ok = p->freeAllBanks(writeBack) && ok;
        removePartition(*p);
        pool_.returnPartition(p);
    }
    return ok;
}

void Storage::putBank(Bank& bank) {
    if (bank.isDamaged())
        damagedList_.pushBack(&bank);
    else
        freeList_.pushBack(&bank);
}

bool Storage::isEmpty() const {
    // The 1 is the info bank, which is on neither list. With a bankCount of 100, 90 free and 9
    // damaged banks make the storage empty; 89 free and 9 damaged mean one bank is in use.
    return uint32_t(freeList_.count()) + damagedList_.count() + 1 == storageHeader_.bankCount;
}

Partition* Storage::findPartition(const Spot& key) const {
    for (Partition* p = partitions_.head(); p; p = PartitionList::next(p))
        if (p->key() == key)
            return p;
    return nullptr;
}

void Storage::insertPartition(Partition& partition) {
    Partition* pos = partitions_.head();
    while (pos && !partition.beginsBefore(*pos))
        pos = PartitionList::next(pos);
    partitions_.insertBefore(pos, &partition);
}

void Storage::removePartition(Partition& partition) {
    partitions_.remove(&partition);
    if (group_)
        group_->removePartition(partition);
}

bool Storage::buildPartitions() {
    for (uint32_t n = 0; n < banks_.size(); ++n) {
        Bank* bank = banks_[n];
        if (!bank || bank == infoBank_)
            continue;
        // This test comes before the listed-type test because FREE is not a listed type, and free
        // banks would otherwise end up on the damaged list.
        if (bank->type == Bank::FREE || bank->isDamaged()) {
            putBank(*bank);
        } else if (!isListedBankType(bank->type)) {
            // A second info bank or a type no list exists for: keep it out of every partition.
            damagedList_.pushBack(bank);
        } else if (bank->partitionKey.isValid()) {
            Partition* partition = findPartition(bank->partitionKey);
            if (!partition) {
                partition = pool_.takePartition();
                if (!partition)
                    return false;
                partition->setStorage(this);
                partition->setKey(bank->partitionKey);
                // The bank goes in before the partition is placed, since the place depends on the
                // partition's begin, which comes from its banks.
                partition->addBank(*bank);
                insertPartition(*partition);
            } else {
                partition->addBank(*bank);
            }
        } else {
            bank->makeFree();
            putBank(*bank);
        }
    }
    // A partition's begin can move earlier as its later banks arrive: restore the time order.
    std::vector<Partition*> order;
    while (Partition* p = partitions_.popFront())
        order.push_back(p);
    // If A was placed with begin 50 and B with 40, the list is B, A; a later bank beginning at 30
    // makes A the earlier one. The stable sort keeps partitions with equal begins in their present
    // order.
    std::stable_sort(order.begin(), order.end(),
                     [](const Partition* a, const Partition* b) { return a->beginsBefore(*b); });
    for (Partition* p : order)
        partitions_.pushBack(p);
    return true;
}

void Storage::joinGroup(StorageGroup& group) {
    group_ = &group;
    Partition* p = partitions_.head();
    while (p) {
        // Read first, because p may leave this list and go back to the pool below.
        Partition* next = PartitionList::next(p);
        if (group.hasPartitionKey(p->key())) {
            group.mergePartition(*p);
            partitions_.remove(p);
            pool_.returnPartition(p);
        } else {
            group.insertPartition(*p);
        }
        p = next;
    }
}

void Storage::leaveGroup() {
    if (!group_)
        return;
    // The group's list uses links of its own, so taking p off it does not disturb this walk.
    for (Partition* p = partitions_.head(); p; p = PartitionList::next(p))
        group_->removePartition(*p);
    group_ = nullptr;
}

void Storage::releasePartitions() {
    while (Partition* p = partitions_.popFront()) {
        if (group_)
            group_->removePartition(*p);
        pool_.returnPartition(p);
    }
}

void Storage::returnBanks() {
    freeList_.clear();
    damagedList_.clear();
    for (Bank*& bank : banks_) {
        if (bank)
            pool_.returnBank(bank);
        bank = nullptr;
    }
    banks_.clear();
}

void Storage::notifyDamaged(Bank& bank) {
    (void)bank;
    if (group_)
        group_->notifyStorageDamaged(*this);
}

Bank* Storage::adoptBank(uint32_t number) {
    if (number >= bankTableSize)
        return nullptr;
    Bank* bank = pool_.takeBank();
    if (!bank)
        return nullptr;
    if (banks_.size() <= number)
        banks_.resize(number + 1, nullptr);
    // A bank already held under this number goes back to the pool and is replaced.
    if (banks_[number])
        pool_.returnBank(banks_[number]);
    bank->setOwner(this, uint16_t(number));
    banks_[number] = bank;
    return bank;
}

} // namespace Vorel
