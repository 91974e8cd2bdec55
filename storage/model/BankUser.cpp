/*
 * Attaches a reader or writer to a bank and detaches it again, leaving the opening of files to the
 * derived class. hangOn copies the storage's file sizes, opens the files and only then records the
 * bank.
 */
#include "storage/model/BankUser.h"

#include "storage/model/Bank.h"
#include "storage/model/Storage.h"

namespace Vorel {

BankUser::~BankUser() {
    // The cursors are closed directly because a virtual closeFiles call would no longer reach the
    // derived class here.
    dataCursor_.close();
    indexCursor_.close();
}

bool BankUser::hangOn(Bank* bank) {
    if (bank == nullptr || bank->owner() == nullptr)
        return false;
    Storage* storage = bank->owner();
    // The sizes are wanted by some openFiles (the clip files are cut into segments), so take them first.
    headerFileSize_ = storage->bankHeaderFileSize();
    indexFileSize_ = storage->bankIndexFileSize();
    dataFileSize_ = storage->bankDataFileSize();
    dataSegmentSize_ = storage->bankDataSegmentSize();
    bool opened = false;
    try {
        // bank_ is not yet updated at this point, so an implementation must use its argument.
        opened = openFiles(bank);
    } catch (...) {
        closeFiles();
        throw;
    }
    if (!opened) {
        closeFiles();
        return false;
    }
    bank_ = bank;
    hungOn_ = true;
    return true;
}

void BankUser::hangOff() {
    if (!hungOn_)
        return;
    closeFiles();
    bank_ = nullptr;
    hungOn_ = false;
}

uint64_t BankUser::roomLeft() const {
    if (!hungOn_ || bank_ == nullptr)
        return 0;
    const uint64_t total = uint64_t(headerFileSize_) + indexFileSize_ + dataFileSize_;
    const uint8_t type = bank_->type;
    // For these types the full size is reported, whatever the offsets say. For others, files
    // totalling 1000 bytes with offsets 300 and 100 leave 600.
    if (type <= 4 || type == 39)
        return total;
    const uint64_t used = uint64_t(bank_->dataOffset) + bank_->lastIndexOffset;
    return used >= total ? 0 : total - used;
}

} // namespace Vorel
