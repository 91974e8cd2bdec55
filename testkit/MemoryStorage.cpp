/*
 * Answers the storage interface from named disk sections. The constructor makes the banks and puts
 * all but the first on the free list, from which writers draw them. Opening a file turns bank type
 * and number into a section name and opens the cursor on the current disk, so rebind affects later
 * opens only. Bank records are not written anywhere: the attempts are counted, and a flag makes
 * them fail.
 */
#include "testkit/MemoryStorage.h"

#include "storage/host/PFileCursor.h"
#include "storage/model/Partition.h"
#include "storage/records/BankType.h"

namespace Vorel::testkit {

MemoryStorage::MemoryStorage(BankPool& pool, TableDisk& disk, const SectionSizes& sizes)
    : Storage(pool), disk_(&disk), sizes_(sizes) {
    uint32_t made = 0;
    for (; made < sizes.bankCount; ++made) {
        Bank* bank = adoptBank(made);
        // When the bank pool runs out, the storage keeps what it has; the header below then counts
        // the banks really made, which can be fewer than sizes.bankCount.
        if (bank == nullptr)
            break;
        if (made == 0) {
            bank->type = BankType::INFO;
            infoBank_ = bank;
        } else {
            putBank(*bank);
        }
    }
    storageHeader_.bankCount = uint16_t(made);
}

MemoryStorage::~MemoryStorage() {
    releasePartitions();
    returnBanks();
}

bool MemoryStorage::determine(uint32_t&, uint64_t&, std::string_view) {
    return false;
}

bool MemoryStorage::writeBankRecord(Bank&) {
    // Counted before the result is chosen, so failed attempts are included.
    ++bankRecordWrites;
    return !failBankRecordWrites;
}

bool MemoryStorage::takeFreeBanks(Bank** out, uint32_t count) {
    // All or nothing: with 3 banks free, a request for 4 returns false, takes none and leaves out
    // untouched.
    if (freeList_.count() < count)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = freeList_.popFront();
    return true;
}

Bank* MemoryStorage::takeBank() {
    Bank* bank = nullptr;
    return takeFreeBanks(&bank, 1) ? bank : nullptr;
}

Partition* MemoryStorage::newPartition() {
    Partition* p = pool_.takePartition();
    // A partition from the pool has to be told its storage; an exhausted pool is passed on as
    // null.
    if (p != nullptr)
        p->setStorage(this);
    return p;
}

bool MemoryStorage::openNamed(const std::string& name, PFileCursor& cursor, uint32_t mode) {
    return cursor.open(*disk_, name, mode);
}

bool MemoryStorage::openInfoFile(uint8_t, PFileCursor& cursor, uint16_t bankNumber, uint32_t mode) {
    const std::string own = "info" + std::to_string(bankNumber);
    // Bank 3 opens "info3" when the disk has that section. A disk laid out by bankSections has
    // only "info", which then serves every bank number.
    return openNamed(disk_->has(own) ? own : std::string("info"), cursor, mode);
}

std::string MemoryStorage::recordSection(const char* name, uint16_t bankNumber) const {
    // Bank 3's "clip.idx" becomes "clip.idx#3" with records per bank and stays "clip.idx"
    // otherwise.
    return sizes_.perBankRecords ? std::string(name) + "#" + std::to_string(bankNumber) : std::string(name);
}

bool MemoryStorage::openIndexFile(uint8_t type, PFileCursor& cursor, uint16_t bankNumber, uint32_t mode) {
    if (type == BankType::CLIP)
        return openNamed(recordSection("clip.idx", bankNumber), cursor, mode);
    if (type == BankType::TEXT_IN)
        return openNamed(recordSection("textIn.idx", bankNumber), cursor, mode);
    // Frame banks share one index section, so the bank number plays no part in the name. A type
    // that matches no branch returns false without touching the cursor.
    if (isFrameBankType(type))
        return openNamed("frame.idx", cursor, mode);
    if (type == BankType::REC_TIME)
        return openNamed(recordSection("recTime.idx", bankNumber), cursor, mode);
    return false;
}

bool MemoryStorage::openDataFile(uint8_t type, PFileCursor& cursor, uint16_t bankNumber, uint32_t mode) {
    switch (type) {
    case BankType::EVENT_LOG:
        return openNamed(recordSection("eventLog.dat", bankNumber), cursor, mode);
    case BankType::CLIP:
        return openNamed(recordSection("clip.dat", bankNumber), cursor, mode);
    case BankType::TEXT_IN:
        return openNamed(recordSection("textIn.dat", bankNumber), cursor, mode);
    case BankType::REC_TIME:
        return openNamed(recordSection("recTime.dat", bankNumber), cursor, mode);
    default:
        // Frame banks are several types tested by a function, so they cannot be a case label;
        // other types fail here.
        return isFrameBankType(type) && openNamed("frame.dat", cursor, mode);
    }
}

} // namespace Vorel::testkit
