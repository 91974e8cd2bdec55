#pragma once
// The banks recorded together under one partition key, kept in one time-ordered list per bank type 2 to 39.

#include "foundation/Spot.h"
#include "foundation/TimeRange.h"
#include "storage/model/Bank.h"
#include "storage/model/IntrusiveList.h"

#include <array>
#include <cstdint>

namespace Vorel {

class Storage;
class Partition;

// Told of every bank added to a partition.
class PartitionListener {
public:
    virtual ~PartitionListener() = default;
    virtual void bankAdded(Partition& partition, Bank& bank) = 0;
};

class Partition {
public:
    using BankList = IntrusiveList<Bank, &Bank::links>;

    Partition() = default;
    Partition(const Partition&) = delete;
    Partition& operator=(const Partition&) = delete;

    // All lists empty, key invalid, no storage, no links.
    void clear();

    Storage* storage() const { return storage_; }
    void setStorage(Storage* storage) { storage_ = storage; }
    const Spot& key() const { return key_; }
    void setKey(const Spot& key) { key_ = key; }

    // The list of one bank type; null for a type that partitions do not list (0, 1, 40 and above).
    BankList* banksOfType(unsigned type);
    const BankList* banksOfType(unsigned type) const;

    // Inserts the bank after the last bank of its type that begins no later; the bank takes the partition's
    // key. False (nothing changes) for a type that partitions do not list.
    bool addBank(Bank& bank);
    // False (nothing changes) when the bank is not in the list of its type.
    bool removeBank(Bank& bank);
    bool isEmpty() const;
    bool hasFrames() const;

    // Range queries; both bounds invalid when there is nothing.
    TimeRange listRange(unsigned type) const;
    TimeRange clipRange() const;
    TimeRange recTimeRange() const;
    TimeRange rangeOfType(unsigned type) const;
    TimeRange frameRange() const;
    TimeRange range() const;
    Bank* earliestFrameBank() const;
    Bank* latestFrameBank() const;

    // Frees every bank of one list (unlinked, made free, written back when asked, back to its storage's free
    // or damaged list). False when a write-back failed.
    bool freeList(unsigned type, bool writeBack);
    // freeList for every listed type.
    bool freeAllBanks(bool writeBack);

    // Publishes a partition that received its first bank: into its storage's and its group's partition lists
    // in time order; the storage moves to the front of the group's storage list.
    void reorder();

    // True when this partition goes before the other in partition order (by range begin; ties keep their
    // order).
    bool beginsBefore(const Partition& other) const;

    PartitionListener* listener = nullptr;
    ListLinks<Partition> storageLinks; // in the storage's partition list
    ListLinks<Partition> groupLinks;   // in the group's partition list

private:
    Storage* storage_ = nullptr;
    Spot key_;
    std::array<BankList, BankType::LISTED_COUNT> lists_{};
};

} // namespace Vorel
