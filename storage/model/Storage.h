#pragma once
// One disk image's banks and partitions. The storage answers its disk's section lookups, keeps a table of its
// banks by number, its partitions in time order, and a free and a damaged bank list.

#include "storage/image/StorageHeader.h"
#include "storage/image/ZavroDisk.h"
#include "storage/image/ZavroDiskHeader.h"
#include "storage/model/Bank.h"
#include "storage/model/IntrusiveList.h"
#include "storage/model/Partition.h"

#include <cstdint>
#include <vector>

namespace Vorel {

class BankPool;
class PFileCursor;
class StorageGroup;

class Storage : public ZavroDiskFileSizeDeterminer {
public:
    using BankList = IntrusiveList<Bank, &Bank::links>;
    using PartitionList = IntrusiveList<Partition, &Partition::storageLinks>;

    // Bank numbers a storage can hold.
    static constexpr uint32_t bankTableSize = 40480;

    explicit Storage(BankPool& pool);
    ~Storage() override;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Installs the storage as the disk's determiner.
    virtual bool attach(ZavroDisk& disk);
    // Everything back to the pool; the disk forgets the storage. Take the storage out of its group first.
    virtual void detach();
    virtual bool writeBankRecord(Bank& bank) = 0;
    virtual bool freeAllBanks(bool writeBack);
    // Moves count banks from the front of the free list into out; false, moving none, when fewer are free.
    virtual bool takeFreeBanks(Bank** out, uint32_t count) = 0;
    virtual bool openInfoFile(uint8_t type, PFileCursor& cursor, uint16_t bankNumber, uint32_t mode) = 0;
    virtual bool openIndexFile(uint8_t type, PFileCursor& cursor, uint16_t bankNumber, uint32_t mode) = 0;
    virtual bool openDataFile(uint8_t type, PFileCursor& cursor, uint16_t bankNumber, uint32_t mode) = 0;
    virtual uint32_t bankHeaderFileSize() const = 0;
    virtual uint32_t bankIndexFileSize() const = 0;
    virtual uint32_t bankDataFileSize() const = 0;
    virtual uint32_t bankDataSegmentSize() const = 0;

    // Damaged banks to the damaged list, every other to the free list (handed out in the order put in).
    void putBank(Bank& bank);
    // No bank but the info bank is in use.
    bool isEmpty() const;
    Partition* findPartition(const Spot& key) const;
    // Into the storage's partition list in time order (after partitions that begin at the same time).
    void insertPartition(Partition& partition);
    // Out of the storage's list and out of the group's list.
    void removePartition(Partition& partition);
    // Sorts the loaded banks into partitions and the free and damaged lists. False when no partition is left.
    bool buildPartitions();
    // Remembers the group and hands it the partitions (merging those whose key the group already holds).
    void joinGroup(StorageGroup& group);
    // Every partition leaves the group's list; the group is forgotten.
    void leaveGroup();
    void releasePartitions();
    void returnBanks();
    // A bank was marked damaged: the group's listener is told.
    void notifyDamaged(Bank& bank);

    bool isAttached() const { return attached_; }
    bool isWritable() const { return writable_; }
    ZavroDisk* disk() const { return disk_; }
    BankPool& pool() const { return pool_; }
    StorageGroup* group() const { return group_; }
    const ZavroDiskHeader& diskHeader() const { return diskHeader_; }
    const StorageHeader& storageHeader() const { return storageHeader_; }
    Bank* infoBank() const { return infoBank_; }
    // Null for an unused number.
    Bank* bank(uint32_t number) const { return number < banks_.size() ? banks_[number] : nullptr; }
    uint32_t bankCount() const { return uint32_t(banks_.size()); }
    const PartitionList& partitions() const { return partitions_; }
    PartitionList& partitions() { return partitions_; }
    const BankList& freeBanks() const { return freeList_; }
    const BankList& damagedBanks() const { return damagedList_; }
    uint32_t freeCount() const { return freeList_.count(); }
    uint32_t damagedCount() const { return damagedList_.count(); }

    int orderNumber = -1;

protected:
    // Takes a bank from the pool and makes it bank number n; null when the pool is exhausted or n is out of
    // the bank table.
    Bank* adoptBank(uint32_t number);

    BankPool& pool_;
    ZavroDisk* disk_ = nullptr;
    bool attached_ = false;
    bool writable_ = false;
    ZavroDiskHeader diskHeader_;
    StorageHeader storageHeader_;
    Bank* infoBank_ = nullptr;
    // Indexed by bank number; grows up to the bank count of the image, at most bankTableSize.
    std::vector<Bank*> banks_;
    StorageGroup* group_ = nullptr;
    PartitionList partitions_;
    BankList freeList_;
    BankList damagedList_;
};

} // namespace Vorel
