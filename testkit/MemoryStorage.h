#pragma once
// A storage over a TableDisk that serves every bank kind (also pre-event segment tables and recorded-time
// banks, which a Reelcast image does not serve) from named sections, with banks handed out to our writers.

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/model/BankPool.h"
#include "storage/model/Storage.h"
#include "testkit/TableDisk.h"

namespace Vorel::testkit {

// The sections a MemoryImage lays out for its storage, and the storage's banks: bankCount banks made at
// construction (bank 0 the info bank, the others free), clip banks of clipIndex / clipData bytes with
// clipSegment bytes per slot.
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

// Bank n's info file is section "info<n>" when the disk has one, "info" otherwise; frame banks share
// "frame.idx" and "frame.dat"; the other kinds use "clip.idx", "clip.dat", "textIn.idx", "textIn.dat",
// "eventLog.dat", "recTime.idx" and "recTime.dat".
class MemoryStorage : public Storage {
public:
    MemoryStorage(BankPool& pool, TableDisk& disk, const SectionSizes& sizes);
    ~MemoryStorage() override;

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

    // A free bank out of the free list, lowest number first (null when none is left).
    Bank* takeBank();
    // An empty partition of this storage from the pool (null when the pool has none left); it joins the
    // storage's list when a writer puts a bank in it.
    Partition* newPartition();

    TableDisk& disk() { return *disk_; }
    void setFormatKind(uint8_t kind) { storageHeader_.formatKind = kind; }
    // Serves the banks from another disk with the same sections; no file may be open.
    void rebind(TableDisk& disk) { disk_ = &disk; }
    int bankRecordWrites = 0;
    bool failBankRecordWrites = false;

private:
    bool openNamed(const std::string& name, PFileCursor& cursor, uint32_t mode);
    std::string recordSection(const char* name, uint16_t bankNumber) const;

    TableDisk* disk_;
    SectionSizes sizes_;
};

} // namespace Vorel::testkit
