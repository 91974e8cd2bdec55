#pragma once
// Writes "storageInfo.dat" of a Reelcast image being made: it holds the info bank's data file open for
// writing while hung on the info bank, and puts each record at the offset it is given.

#include "storage/host/PFileCursor.h"
#include "storage/model/BankUser.h"
#include "storage/records/BankType.h"

#include <cstdint>

namespace Vorel {

class Bank;
class StorageHeader;
class StorageLayout;
struct PasswordRecord;
struct ReelcastClipInfo;

class ReelcastStorageInfoManager : public BankUser {
public:
    ReelcastStorageInfoManager() : BankUser(BankType::INFO) {}
    ~ReelcastStorageInfoManager() override;

    // Opens the info bank's data file with write and write cache. False when it cannot be opened.
    bool hangOn(Bank* infoBank) override;
    void hangOff() override;
    bool openFiles(Bank* bank) override;
    // Closes the data file.
    void closeFiles() override;

    // Each positions the cursor at the offset and writes the record; false when either fails.
    bool writeStorageHeader(uint32_t offset, const StorageHeader& header);
    bool writeLayout(uint32_t offset, const StorageLayout& layout);
    bool writeBankRecord(uint32_t offset, const Bank& bank);
    bool writePasswordRecord(uint32_t offset, const PasswordRecord& record);
    bool writeClipInfo(uint32_t offset, const ReelcastClipInfo& info);
    bool flush();

private:
    bool position(uint32_t offset);
};

} // namespace Vorel
