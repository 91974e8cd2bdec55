/*
 * Puts the records of a new image into the info bank's data file through one cursor, which stays
 * open while the manager is hung on. Each write seeks first and fails without touching the file
 * when the manager is not hung on. The cursor writes through a cache, so a caller should count
 * records as stored only after flush succeeds.
 */
#include "storage/reelcast/ReelcastStorageInfoManager.h"

#include "storage/image/StorageHeader.h"
#include "storage/image/StorageLayout.h"
#include "storage/model/Bank.h"
#include "storage/reelcast/PasswordRecord.h"
#include "storage/reelcast/ReelcastClipInfo.h"

namespace Vorel {

ReelcastStorageInfoManager::~ReelcastStorageInfoManager() {
    // Done here because the base class destructor could no longer reach this class's closeFiles.
    ReelcastStorageInfoManager::hangOff();
}

bool ReelcastStorageInfoManager::hangOn(Bank* infoBank) {
    // Lets go of an earlier bank first, so one cursor never serves two.
    hangOff();
    return BankUser::hangOn(infoBank);
}

void ReelcastStorageInfoManager::hangOff() {
    BankUser::hangOff();
}

bool ReelcastStorageInfoManager::openFiles(Bank* bank) {
    return bank && bank->openDataFile(BankType::INFO, dataCursor_,
                                      PFileCursor::ModeWrite | PFileCursor::ModeWriteCache);
}

void ReelcastStorageInfoManager::closeFiles() {
    dataCursor_.close();
}

bool ReelcastStorageInfoManager::position(uint32_t offset) {
    return hungOn_ && dataCursor_.seek(offset, PFileCursor::FromStart);
}

bool ReelcastStorageInfoManager::writeStorageHeader(uint32_t offset, const StorageHeader& header) {
    return position(offset) && header.write(dataCursor_);
}

bool ReelcastStorageInfoManager::writeLayout(uint32_t offset, const StorageLayout& layout) {
    return position(offset) && layout.write(dataCursor_);
}

bool ReelcastStorageInfoManager::writeBankRecord(uint32_t offset, const Bank& bank) {
    return position(offset) && bank.write(dataCursor_);
}

bool ReelcastStorageInfoManager::writePasswordRecord(uint32_t offset, const PasswordRecord& record) {
    return position(offset) && record.write(dataCursor_);
}

bool ReelcastStorageInfoManager::writeClipInfo(uint32_t offset, const ReelcastClipInfo& info) {
    return position(offset) && info.write(dataCursor_);
}

bool ReelcastStorageInfoManager::flush() {
    return hungOn_ && dataCursor_.flush();
}

} // namespace Vorel
