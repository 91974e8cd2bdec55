// Banks, partitions, storages and groups without any file: ordering, ranges, damage notices, merging of
// partitions of several storages, and the pools that every object returns to.

#include "storage/model/BankPool.h"
#include "storage/model/Partition.h"
#include "storage/model/Storage.h"
#include "storage/model/StorageGroup.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Vorel;

namespace {

// Builds a spot on one fixed day with seconds at zero, so spots in these tests differ only by
// generation, hour, minute and tick. Generation comes before the time in the order, which is why
// data of generation 2 counts as newer than data of generation 1 even when the hours are alike.
Spot at(uint32_t generation, int hour, int minute, uint32_t tick = 0) {
    return Spot(generation, PackedTime(2015, 8, 9, hour, minute, 0), tick);
}

// A storage whose banks are set up by the test; no sections behind it.
class MemoryStorage : public Storage {
public:
    explicit MemoryStorage(BankPool& pool) : Storage(pool) {}
    // Detaches only while attached_ is set, so a storage on which loaded() was not called has to
    // be detached by the test itself. Locals of a test body are destroyed before TearDown runs, so
    // banks given back here are still in time for its pool count.
    ~MemoryStorage() override {
        if (attached_)
            detach();
    }

    // Bank n with the given record; bank 0 is the info bank.
    Bank* addBank(uint32_t n, uint8_t type, const Spot& begin, const Spot& end, const Spot& key,
                  uint8_t flags = 0) {
        // adoptBank supplies the Bank object for this number, and the record fields that a file
        // would have provided are then filled in by hand.
        Bank* b = adoptBank(n);
        b->type = type;
        b->begin = begin;
        b->end = end;
        b->partitionKey = key;
        b->flags = flags;
        if (n == 0)
            infoBank_ = b;
        // The header count follows banks_ after each addition, so the storage header and the bank
        // table agree by the time buildPartitions runs.
        storageHeader_.bankCount = uint16_t(banks_.size());
        // The pointer is returned so that a test can change the record before building, as
        // RangeQueries does when it moves the begin of bank 5.
        return b;
    }
    // Takes the place of opening a storage from disk. Tests that build partitions call it after
    // the last addBank and before buildPartitions.
    void loaded() { attached_ = true; }

    bool determine(uint32_t&, uint64_t&, std::string_view) override { return false; }
    // Notes the number instead of writing a record and reports success, so operations that save
    // bank records run to their end and the test can check which banks were saved and in what
    // order.
    bool writeBankRecord(Bank& bank) override {
        written.push_back(bank.number());
        return true;
    }
    bool takeFreeBanks(Bank** out, uint32_t count) override {
        // The count is checked before anything is popped, so a request that can't be met in full
        // leaves both the free list and the output array untouched.
        if (freeList_.count() < count)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            out[i] = freeList_.popFront();
        return true;
    }
    // There are no sections to open, so the three open calls fail and the sizes below are zero.
    // Tests with this storage must keep to operations that work on bank records alone.
    bool openInfoFile(uint8_t, PFileCursor&, uint16_t, uint32_t) override { return false; }
    bool openIndexFile(uint8_t, PFileCursor&, uint16_t, uint32_t) override { return false; }
    bool openDataFile(uint8_t, PFileCursor&, uint16_t, uint32_t) override { return false; }
    uint32_t bankHeaderFileSize() const override { return 0; }
    uint32_t bankIndexFileSize() const override { return 0; }
    uint32_t bankDataFileSize() const override { return 0; }
    uint32_t bankDataSegmentSize() const override { return 0; }

    std::vector<uint16_t> written;
};

struct Listener : StorageGroupListener {
    int changes = 0;
    int damaged = 0;
    // Adds one for notices with the value 0 and nothing for others, so changes is not a count of
    // all calls.
    void changed(int what) override { changes += what == 0; }
    void storageDamaged(Storage&) override { ++damaged; }
};

// Each test gets its own pool. As a fixture member it outlives the storages, groups and banks that
// a test body creates from it.
struct PartitionsTest : ::testing::Test {
    BankPool pool{BankPool::defaultBankCount, BankPool::defaultPartitionCount};
    void TearDown() override {
        // Compares with the current totals and not with the starting counts, because a pool may
        // have grown during the test. A bank or partition that was not given back makes the test
        // fail here.
        EXPECT_EQ(pool.freeBankCount(), pool.bankTotal());
        EXPECT_EQ(pool.freePartitionCount(), pool.partitionTotal());
    }
};

// Follows the list from head to tail and collects the bank numbers, which lets a test compare
// order and content in one step. An empty list gives an empty vector.
std::vector<uint16_t> numbers(const Partition::BankList& list) {
    std::vector<uint16_t> v;
    for (Bank* b = list.head(); b; b = Partition::BankList::next(b))
        v.push_back(b->number());
    return v;
}

} // namespace

TEST_F(PartitionsTest, BanksAreOrderedByBeginAndEqualBeginsKeepArrival) {
    Partition* p = pool.takePartition();
    p->setKey(at(1, 1, 0));
    std::vector<Bank*> banks;
    // Banks 1 and 4 share minute 10, and banks 0 and 2 share minute 30. Sorted by begin with ties
    // in order of arrival, the numbers become 1, 4, 3, 0, 2, 5.
    const int minutes[] = {30, 10, 30, 20, 10, 40};
    for (uint16_t i = 0; i < 6; ++i) {
        Bank* b = pool.takeBank();
        // These banks belong to no storage; the loop index serves as the number so that numbers()
        // can tell them apart.
        b->setOwner(nullptr, i);
        b->type = BankType::TIME_LAPSE;
        b->begin = at(1, 1, minutes[i]);
        b->end = at(1, 1, minutes[i] + 5);
        ASSERT_TRUE(p->addBank(*b));
        // Adding a bank stamps it with the key of the partition, so the caller doesn't have to set
        // partitionKey first.
        EXPECT_EQ(b->partitionKey, p->key());
        banks.push_back(b);
    }
    EXPECT_EQ(numbers(*p->banksOfType(BankType::TIME_LAPSE)), (std::vector<uint16_t>{1, 4, 3, 0, 2, 5}));
    // The begin comes from minute 10 of banks 1 and 4, and the end from bank 5, which starts at
    // minute 40 and lasts five minutes.
    EXPECT_EQ(p->listRange(BankType::TIME_LAPSE), TimeRange(at(1, 1, 10), at(1, 1, 45)));

    // Removing a bank that is not in the list changes nothing; types without a list are refused.
    Bank* stranger = pool.takeBank();
    stranger->type = BankType::TIME_LAPSE;
    EXPECT_FALSE(p->removeBank(*stranger));
    EXPECT_EQ(p->banksOfType(BankType::TIME_LAPSE)->count(), 6u);
    for (uint8_t type : {uint8_t(0), uint8_t(1), uint8_t(40), uint8_t(255)}) {
        stranger->type = type;
        EXPECT_FALSE(p->addBank(*stranger)) << int(type);
        EXPECT_EQ(p->banksOfType(type), nullptr);
    }
    pool.returnBank(stranger);

    EXPECT_TRUE(p->removeBank(*banks[3]));
    EXPECT_EQ(numbers(*p->banksOfType(BankType::TIME_LAPSE)), (std::vector<uint16_t>{1, 4, 0, 2, 5}));
    pool.returnBank(banks[3]);
    // The partition goes back while five banks are still listed in it, and those follow in the
    // loop. Bank 3 was returned just above and is skipped, so that each bank goes back once.
    pool.returnPartition(p);
    for (Bank* b : banks)
        if (b != banks[3])
            pool.returnBank(b);
}

TEST_F(PartitionsTest, RangeQueries) {
    MemoryStorage s(pool);
    // All banks except the info bank carry this key and therefore end up in a single partition.
    const Spot key = at(1, 0, 0);
    s.addBank(0, BankType::INFO, Spot(), Spot(), Spot());
    s.addBank(1, BankType::TIME_LAPSE, at(1, 2, 0), at(1, 3, 0), key);
    s.addBank(2, BankType::PRE_EVENT + 4, at(1, 1, 30), at(1, 2, 30), key);
    s.addBank(3, BankType::EVENT, at(1, 2, 10), at(1, 4, 0), key);
    // Clip banks: the second begins earlier than the first although it was added later in begin order.
    s.addBank(4, BankType::CLIP, at(1, 1, 50), at(1, 3, 10), key);
    s.addBank(5, BankType::CLIP, at(1, 1, 50), at(1, 2, 0), key)->begin = at(1, 1, 0);
    s.addBank(6, BankType::REC_TIME, at(1, 0, 30), at(1, 5, 0), key);
    s.addBank(7, BankType::REC_TIME, at(1, 0, 40), at(1, 4, 0), key);
    s.addBank(8, BankType::EVENT_LOG, at(1, 0, 45), at(1, 6, 0), key);
    s.loaded();
    ASSERT_TRUE(s.buildPartitions());
    ASSERT_EQ(s.partitions().count(), 1u);
    const Partition& p = *s.partitions().head();

    // The begin is that of pre-event bank 2 and the end that of event bank 3. Recorded-time and
    // log banks reach from 00:30 to 06:00 but hold no frames, so they don't widen this range.
    EXPECT_EQ(p.frameRange(), TimeRange(at(1, 1, 30), at(1, 4, 0)));
    EXPECT_EQ(p.earliestFrameBank()->number(), 2);
    EXPECT_EQ(p.latestFrameBank()->number(), 3);
    EXPECT_EQ(p.clipRange().begin, at(1, 1, 0));
    // The recorded-time range ends at the latest end, not at the tail's.
    EXPECT_EQ(p.recTimeRange(), TimeRange(at(1, 0, 30), at(1, 5, 0)));
    EXPECT_EQ(p.rangeOfType(BankType::REC_TIME), p.recTimeRange());
    EXPECT_EQ(p.rangeOfType(BankType::CLIP), p.clipRange());
    EXPECT_EQ(p.rangeOfType(BankType::TEXT_IN), TimeRange());
    // The full range covers banks of other kinds too: 00:30 comes from recorded-time bank 6 and
    // 06:00 from event-log bank 8.
    EXPECT_EQ(p.range(), TimeRange(at(1, 0, 30), at(1, 6, 0)));
    EXPECT_TRUE(p.hasFrames());
    EXPECT_FALSE(p.isEmpty());
    EXPECT_FALSE(s.isEmpty());

    StorageGroup group(pool);
    group.addStorage(s);
    EXPECT_EQ(group.frameRange(), p.frameRange());
    EXPECT_EQ(group.rangeOfType(BankType::TEXT_IN), TimeRange());
    // The storage leaves the group before it detaches, so the group no longer lists its partitions
    // when the banks go back to the pool.
    group.removeStorage(s);
    s.detach();
}

TEST_F(PartitionsTest, BuildingSortsBanksAndGroupsWithoutFramesHaveNoRange) {
    MemoryStorage s(pool);
    s.addBank(0, BankType::INFO, Spot(), Spot(), Spot());
    // A partition whose first bank begins late but whose second bank begins before every other partition.
    s.addBank(1, BankType::TEXT_IN, at(1, 9, 0), at(1, 10, 0), at(1, 9, 0));
    s.addBank(2, BankType::TEXT_IN, at(1, 5, 0), at(1, 6, 0), at(1, 5, 0));
    s.addBank(3, BankType::EVENT_LOG, at(1, 1, 0), at(1, 2, 0), at(1, 9, 0));
    s.addBank(4, BankType::EVENT_LOG, at(1, 3, 0), at(1, 4, 0), Spot(), Bank::INDEX_DAMAGED);
    // An undamaged bank with an invalid key belongs to no partition, so building turns it into a
    // free bank. Bank 4 has no valid key either, but its damage flag sends it to the damaged banks
    // instead.
    s.addBank(5, BankType::TIME_LAPSE, at(1, 3, 0), at(1, 4, 0), Spot());
    s.addBank(6, Bank::FREE, at(1, 3, 0), at(1, 4, 0), at(1, 3, 0));
    s.loaded();
    ASSERT_TRUE(s.buildPartitions());
    ASSERT_EQ(s.partitions().count(), 2u);
    EXPECT_EQ(s.partitions().head()->key(), at(1, 9, 0)); // begins at 01:00 through bank 3
    EXPECT_EQ(s.damagedCount(), 1u);
    EXPECT_EQ(s.freeCount(), 2u);
    EXPECT_EQ(s.freeBanks().head()->number(), 5);
    EXPECT_EQ(s.bank(5)->type, Bank::FREE);
    EXPECT_EQ(s.bank(5)->begin, at(1, 3, 0)); // made free: times kept
    EXPECT_EQ(s.findPartition(at(1, 5, 0)), Storage::PartitionList::next(s.partitions().head()));

    StorageGroup group(pool);
    group.addStorage(s);
    EXPECT_EQ(group.frameRange(), TimeRange());
    EXPECT_FALSE(group.frameRange().begin.isValid());
    EXPECT_FALSE(group.frameRange().end.isValid());
    // Per type, the first partition with such banks gives the begin and the last one the end.
    EXPECT_EQ(group.rangeOfType(BankType::TEXT_IN), TimeRange(at(1, 9, 0), at(1, 6, 0)));
    group.removeStorage(s);
    s.detach();
}

TEST_F(PartitionsTest, DamageIsReportedOnceAndFreeingGivesBanksBack) {
    MemoryStorage s(pool);
    s.addBank(0, BankType::INFO, Spot(), Spot(), Spot());
    s.addBank(1, BankType::TIME_LAPSE, at(1, 1, 0), at(1, 2, 0), at(1, 1, 0));
    s.addBank(2, BankType::TEXT_IN, at(1, 1, 0), at(1, 2, 0), at(1, 1, 0));
    s.loaded();
    ASSERT_TRUE(s.buildPartitions());
    StorageGroup group(pool);
    Listener listener;
    // The listener is set before the storage is added, so that the notice for the addition is
    // counted.
    group.listener = &listener;
    group.addStorage(s);
    EXPECT_EQ(listener.changes, 1);

    Bank* b = s.bank(1);
    b->markDamaged(Bank::DATA_DAMAGED, "test");
    EXPECT_EQ(listener.damaged, 1);
    b->markDamaged(Bank::DATA_DAMAGED, "test");
    EXPECT_EQ(listener.damaged, 1);
    // One of the two flags is already set, but the index flag is new, and a single new flag is
    // enough for another notice. Flags add up and the earlier one stays.
    b->markDamaged(Bank::DATA_DAMAGED | Bank::INDEX_DAMAGED, "test");
    EXPECT_EQ(listener.damaged, 2);
    EXPECT_EQ(b->flags, Bank::DATA_DAMAGED | Bank::INDEX_DAMAGED);

    EXPECT_TRUE(s.freeAllBanks(true));
    EXPECT_EQ(s.partitions().count(), 0u);
    EXPECT_EQ(group.partitions().count(), 0u);
    // Both records are saved, including that of damaged bank 1, although that bank doesn't join
    // the free list.
    EXPECT_EQ(s.written, (std::vector<uint16_t>{2, 1}));
    EXPECT_EQ(s.damagedCount(), 1u); // the damaged bank stays apart
    EXPECT_EQ(s.freeCount(), 1u);
    EXPECT_EQ(s.bank(2)->type, Bank::FREE);
    EXPECT_EQ(s.bank(2)->end, at(1, 2, 0)); // the freed record still tells what it held
    EXPECT_TRUE(s.isEmpty());
    group.removeStorage(s);
    s.detach();
    EXPECT_EQ(s.bankCount(), 0u);
    EXPECT_EQ(s.infoBank(), nullptr);
}

TEST_F(PartitionsTest, GroupsMergePartitionsOfOneKeyAndSplitThemAgain) {
    MemoryStorage a(pool), b(pool);
    const Spot shared = at(1, 1, 0);
    a.addBank(0, BankType::INFO, Spot(), Spot(), Spot());
    a.addBank(1, BankType::TIME_LAPSE, at(1, 1, 0), at(1, 2, 0), shared);
    a.addBank(2, BankType::TIME_LAPSE, at(2, 1, 0), at(2, 2, 0), at(2, 1, 0));
    b.addBank(0, BankType::INFO, Spot(), Spot(), Spot());
    // This bank begins at 00:30, before the 01:00 of its key. Partitions are matched by key and
    // not by begin, so it still joins the partition of the other storage.
    b.addBank(1, BankType::TIME_LAPSE, at(1, 0, 30), at(1, 0, 50), shared);
    b.addBank(2, BankType::TEXT_IN, at(1, 1, 10), at(1, 1, 20), shared);
    for (MemoryStorage* s : {&a, &b}) {
        s->loaded();
        ASSERT_TRUE(s->buildPartitions());
    }

    StorageGroup group(pool);
    group.open(StorageGroup::MODE_PLAY);
    group.addStorage(a);
    group.addStorage(b);
    EXPECT_TRUE(group.isMerged());
    // Storages with data newest first: a's last partition (generation 2) is newer.
    EXPECT_EQ(group.storages().front(), &a);
    // Three partitions went in, two from a and one from b, and the two with the shared key became
    // one.
    ASSERT_EQ(group.partitions().count(), 2u);
    Partition* merged = group.findPartition(shared);
    ASSERT_NE(merged, nullptr);
    // A merged partition holds banks of several storages, so it names no single owner; the owner
    // must be asked of each bank.
    EXPECT_EQ(merged->storage(), nullptr);
    EXPECT_EQ(merged->banksOfType(BankType::TIME_LAPSE)->count(), 2u);
    EXPECT_EQ(merged->banksOfType(BankType::TIME_LAPSE)->head()->owner(), &b); // earlier begin first
    EXPECT_EQ(group.frameRange(), TimeRange(at(1, 0, 30), at(2, 2, 0)));
    EXPECT_EQ(group.acquireWriter(), &a);
    group.releaseWriter();

    // Taking b out: its banks leave the merged partition, which goes back to a.
    group.removeStorage(b);
    EXPECT_FALSE(group.isMerged());
    ASSERT_EQ(group.partitions().count(), 2u);
    Partition* back = group.findPartition(shared);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->storage(), &a);
    // Both storages have a time-lapse bank numbered 1, so the number alone would not tell whose
    // bank stayed. The storage check above settles that it is the one of a.
    EXPECT_EQ(numbers(*back->banksOfType(BankType::TIME_LAPSE)), (std::vector<uint16_t>{1}));
    EXPECT_EQ(back->banksOfType(BankType::TEXT_IN)->count(), 0u);
    EXPECT_EQ(group.frameRange(), TimeRange(at(1, 1, 0), at(2, 2, 0)));
    group.removeStorage(a);
    EXPECT_EQ(group.partitions().count(), 0u);
    EXPECT_EQ(group.acquireWriter(), nullptr);
    a.detach();
    b.detach();
}

TEST_F(PartitionsTest, EmptyStoragesGoLastAndThePoolsGrow) {
    MemoryStorage full(pool), empty1(pool), empty2(pool);
    full.addBank(0, BankType::INFO, Spot(), Spot(), Spot());
    full.addBank(1, BankType::EVENT, at(1, 1, 0), at(1, 2, 0), at(1, 1, 0));
    // More banks than the pool started with.
    for (uint32_t n = 2; n < 100; ++n)
        full.addBank(n, Bank::FREE, Spot(), Spot(), Spot());
    empty1.addBank(0, BankType::INFO, Spot(), Spot(), Spot());
    empty1.addBank(1, Bank::FREE, Spot(), Spot(), Spot());
    empty2.addBank(0, BankType::INFO, Spot(), Spot(), Spot());
    empty1.orderNumber = 1;
    empty2.orderNumber = 2;
    for (MemoryStorage* s : {&full, &empty1, &empty2}) {
        s->loaded();
        ASSERT_TRUE(s->buildPartitions());
    }
    // The storages hold 100, 2 and 1 banks, info banks included, which makes 103.
    EXPECT_EQ(pool.bankTotal(), 103u);
    EXPECT_TRUE(empty1.isEmpty());
    EXPECT_FALSE(full.isEmpty());

    StorageGroup group(pool);
    group.addStorage(empty1);
    group.addStorage(full);
    group.addStorage(empty2);
    ASSERT_EQ(group.storages().size(), 3u);
    EXPECT_EQ(group.storages()[0], &full);
    EXPECT_EQ(group.storages()[1], &empty2); // the higher order number goes first among empty ones
    EXPECT_EQ(group.storages()[2], &empty1);
    EXPECT_EQ(group.acquireWriter(), &full);

    Bank* out[98] = {};
    EXPECT_TRUE(full.takeFreeBanks(out, 98));
    for (uint32_t i = 0; i < 98; ++i)
        EXPECT_EQ(out[i]->number(), i + 2);
    for (Bank* b : out)
        full.putBank(*b);
    for (MemoryStorage* s : {&full, &empty1, &empty2}) {
        group.removeStorage(*s);
        s->detach();
    }
}

// Making a bank free clears what it holds but keeps its owner, number, flags, times and key; clearing it for
// the pool drops owner, number, type, flags, offsets and links but keeps the three times.
TEST_F(PartitionsTest, FreeAndClearKeepTheTimes) {
    MemoryStorage s(pool);
    s.addBank(0, BankType::INFO, Spot(), Spot(), Spot());
    Bank* b = s.addBank(3, BankType::TIME_LAPSE, at(1, 2, 0), at(1, 3, 0), at(1, 1, 0), Bank::DATA_DAMAGED);
    b->lastIndexOffset = 64;
    b->dataOffset = 900;
    b->firstIndexOffset = 32;
    b->channelMask = 5;
    b->segmentCount = 2;
    b->byte54 = 7;
    b->makeFree();
    EXPECT_EQ(b->type, Bank::FREE);
    EXPECT_EQ(b->owner(), &s);
    EXPECT_EQ(b->number(), 3);
    EXPECT_EQ(b->flags, Bank::DATA_DAMAGED);
    EXPECT_EQ(b->begin, at(1, 2, 0));
    EXPECT_EQ(b->end, at(1, 3, 0));
    EXPECT_EQ(b->partitionKey, at(1, 1, 0));
    // Before makeFree these four fields added up to 1001, so a single field left uncleared would
    // show in the sum.
    EXPECT_EQ(b->lastIndexOffset + b->dataOffset + b->firstIndexOffset + b->channelMask, 0u);
    EXPECT_EQ(b->segmentCount + b->byte54, 0);

    b->type = BankType::EVENT;
    // Type and offset are filled again because makeFree has already reset them, and clear() must
    // be seen to reset them by itself.
    b->lastIndexOffset = 64;
    b->clear();
    EXPECT_EQ(b->owner(), nullptr);
    EXPECT_EQ(b->number(), 0);
    EXPECT_EQ(b->type, Bank::FREE);
    EXPECT_EQ(b->flags, 0);
    EXPECT_EQ(b->lastIndexOffset, 0u);
    EXPECT_EQ(b->begin, at(1, 2, 0));
    EXPECT_EQ(b->end, at(1, 3, 0));
    EXPECT_EQ(b->partitionKey, at(1, 1, 0));
    // The storage gives its banks back to the pool when it detaches.
    s.detach();
}
