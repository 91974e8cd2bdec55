#pragma once

// A storage for bank tests: every bank kind (also pre-event segment tables and recorded-time banks, which a
// Reelcast image does not serve) in sections of an in-memory host that can fail a chosen transfer, plus
// helpers to make frames and records with owned data.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "HostFixtures.h"
#include "foundation/Spot.h"
#include "storage/host/PFilePool.h"
#include "storage/model/BankPool.h"
#include "storage/model/Storage.h"
#include "storage/records/Frame.h"

namespace Vorel::banktest {

struct SectionSizes {
    uint32_t info = 4096; // one info section per bank: the pre-event segment table lives there
    uint32_t frameIndex = 64 * 1024;
    uint32_t frameData = 1024 * 1024;
    uint32_t clipIndex = 60 * 64;
    uint32_t clipData = 60 * 1024;
    uint32_t clipSegment = 1024; // 60 slots of 8 clips
    uint32_t textIndex = 16 * 1024;
    uint32_t textData = 256 * 1024;
    uint32_t eventLog = 16 * 1024;
    uint32_t recIndex = 16 * 1024;
    uint32_t recData = 256 * 1024;
    uint32_t bankCount = 16;
    // Each bank number gets sections of its own for the clip, text-in, event-log and recorded-time kinds
    // (sized as above, named "<section>#<bank>"), so that several banks of one kind can be written.
    bool perBankRecords = false;
};

class BankTestStorage : public Storage {
public:
    BankTestStorage(BankPool& pool, test::TableDisk& disk, const SectionSizes& sizes);
    ~BankTestStorage() override;

    bool determine(uint32_t& size, uint64_t& offset, std::string_view name) override;
    bool writeBankRecord(Bank& bank) override;
    bool takeFreeBanks(Bank** out, uint32_t count) override;
    bool openInfoFile(uint8_t type, PFileCursor& cursor, uint16_t bankNumber, uint32_t mode) override;
    bool openIndexFile(uint8_t type, PFileCursor& cursor, uint16_t bankNumber, uint32_t mode) override;
    bool openDataFile(uint8_t type, PFileCursor& cursor, uint16_t bankNumber, uint32_t mode) override;
    uint32_t bankHeaderFileSize() const override { return 0; }
    uint32_t bankIndexFileSize() const override { return sizes_.clipIndex; }
    uint32_t bankDataFileSize() const override { return sizes_.clipData; }
    uint32_t bankDataSegmentSize() const override { return sizes_.clipSegment; }

    // A free bank out of the free list (null when none is left).
    Bank* takeBank();
    // An empty partition of this storage from the pool.
    Partition* newPartition();

    test::TableDisk& disk() { return *disk_; }
    void setFormatKind(uint8_t kind) { storageHeader_.formatKind = kind; }
    void rebind(test::TableDisk& disk) { disk_ = &disk; }
    int bankRecordWrites = 0;
    bool failBankRecordWrites = false;

private:
    bool openNamed(const std::string& name, PFileCursor& cursor, uint32_t mode);
    std::string recordSection(const char* name, uint16_t bankNumber) const;

    test::TableDisk* disk_;
    SectionSizes sizes_;
};

// A memory host with the sections of a BankTestStorage laid out one after another, a small file pool and
// a bank pool. The host's state outlives reopening, so an image written once can be read again through a
// fresh disk (for instance one that fails a chosen transfer).
class BankImage {
public:
    explicit BankImage(const SectionSizes& sizes = {}, uint32_t sectorSize = 4096);
    ~BankImage();

    BankTestStorage& storage() { return *storage_; }
    test::HostState& host() { return *host_; }
    // Closes and reopens the disk and the storage over the same bytes; the bank records are kept in memory
    // (as a reader sees them), the cursors and caches start afresh.
    void reopen();
    // Where a section lies in the host bytes.
    uint64_t sectionBase(const std::string& name) const { return bases_.at(name); }
    uint8_t* sectionBytes(const std::string& name) { return host_->bytes.data() + sectionBase(name); }

    std::shared_ptr<test::HostState> host_;

private:
    void openDisk();

    SectionSizes sizes_;
    std::map<std::string, uint64_t> bases_;
    std::unique_ptr<PFilePool> files_;
    std::unique_ptr<BankPool> banks_;
    std::unique_ptr<test::TableDisk> disk_;
    std::unique_ptr<BankTestStorage> storage_;
};

// A time on 2012-05-08, second s after 10:00:00 (s below 3,600 x 14).
Spot spotAt(uint32_t seconds, uint32_t tick = 0, uint32_t generation = 1);

// A frame with its own data: bytes derived from the seed.
struct OwnedFrame {
    Frame frame;
    std::vector<uint8_t> bytes;
};
OwnedFrame makeFrame(uint8_t type, uint8_t channel, const Spot& time, uint32_t size, uint32_t seed,
                     uint8_t flags = 1);

} // namespace Vorel::banktest
