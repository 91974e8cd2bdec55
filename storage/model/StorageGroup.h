#pragma once
// The partitions of all storages of a group as one time-ordered list. Partitions of several storages that
// share a key are merged into one partition that no storage owns.

#include "foundation/TimeRange.h"
#include "storage/model/IntrusiveList.h"
#include "storage/model/Partition.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vorel {

class BankPool;
class Storage;

// A read of one of the group's hosts that failed or came short, and the path of that host.
struct GroupReadFault {
    bool happened = false;
    int error = 0;       // errno; 0: the file ended before the bytes asked for
    uint64_t offset = 0; // in the host file
    std::string path;
};

// The fault in plain words (English): "Input/output error at byte N", "a read came short at byte N: the
// file is shorter than when it was opened" (N the offset of the read's first missing byte).
std::string readFaultText(const GroupReadFault& fault);

class StorageGroupListener {
public:
    virtual ~StorageGroupListener() = default;
    // 0 after a storage was added.
    virtual void changed(int what) = 0;
    // One of the storage's banks was marked damaged.
    virtual void storageDamaged(Storage& storage) = 0;
};

class StorageGroup {
public:
    using PartitionList = IntrusiveList<Partition, &Partition::groupLinks>;
    static constexpr uint8_t MODE_PLAY = 0;
    static constexpr uint8_t MODE_WRITE = 1;

    explicit StorageGroup(BankPool& pool);
    StorageGroup();
    ~StorageGroup();
    StorageGroup(const StorageGroup&) = delete;
    StorageGroup& operator=(const StorageGroup&) = delete;

    void open(uint8_t mode);
    void close();

    void addStorage(Storage& storage);
    void removeStorage(Storage& storage);
    // In time order, after partitions that begin at the same time; a partition already listed moves.
    void insertPartition(Partition& partition);
    void removePartition(Partition& partition);
    bool hasPartitionKey(const Spot& key) const;
    Partition* findPartition(const Spot& key) const;

    // First valid begin walking from the first partition, first valid end walking from the last.
    TimeRange frameRange() const;
    TimeRange rangeOfType(unsigned type) const;
    TimeRange recTimeRange() const;

    // The storage a writer appends to: the first, or the last when the first holds no data; null without one.
    Storage* acquireWriter();
    void releaseWriter();
    void notifyStorageDamaged(Storage& storage);

    // The first read fault of the first storage's host that has one since the faults were last cleared:
    // a job that must read whole (an export) clears them as it starts and asks as it reads.
    GroupReadFault readFault() const;
    void clearReadFaults();

    // A joining partition whose key the group holds: its banks move into the group's ownerless partition of
    // that key (made on first use).
    void mergePartition(Partition& joining);
    void moveStorageToFront(Storage& storage);

    StorageGroupListener* listener = nullptr;

    const PartitionList& partitions() const { return partitions_; }
    Partition* firstPartition() const { return partitions_.head(); }
    Partition* lastPartition() const { return partitions_.tail(); }
    static Partition* nextPartition(const Partition* p) { return PartitionList::next(p); }
    static Partition* prevPartition(const Partition* p) { return PartitionList::prev(p); }
    const std::vector<Storage*>& storages() const { return storages_; }
    uint8_t mode() const { return mode_; }
    bool isMerged() const { return merged_; }
    bool hasWriter() const { return writer_; }

private:
    Partition* makeMergedPartition(Partition& owned);
    static void movePartitionBanks(Partition& from, Partition& to);
    void unmerge();

    BankPool& pool_;
    uint8_t mode_ = MODE_PLAY;
    std::vector<Storage*> storages_;
    PartitionList partitions_;
    bool merged_ = false;
    bool writer_ = false;
};

} // namespace Vorel
