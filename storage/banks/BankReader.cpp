/*
 * Takes a picture of the bank at hang-on and compares it in checkBank, which follows a bank cut at
 * its front and throws when the type differs.
 */
#include "storage/banks/BankReader.h"

#include "foundation/Exception.h"
#include "storage/model/Bank.h"
#include "storage/model/Storage.h"

namespace Vorel {

bool BankReader::hangOn(Bank* bank) {
    if (!BankUser::hangOn(bank))
        return false;
    seenType_ = bank->type;
    // A bank of type 0 is free and has nothing to read.
    if (seenType_ == 0)
        failHangOn("BankReader::checkBank()");
    seenBegin_ = bank->begin;
    seenFirstIndexOffset_ = bank->firstIndexOffset;
    seenEnd_ = bank->end;
    return true;
}

void BankReader::hangOff() {
    seenType_ = 0;
    seenBegin_ = Spot();
    BankUser::hangOff();
}

void BankReader::checkBank() {
    if (bank_ == nullptr)
        throw Exception("BankReader::checkBank()", 0, __FILE__, __LINE__);
    const Bank& b = *bank_;
    // The end is not compared, so a bank that has only grown passes.
    if (b.type == seenType_ && b.begin == seenBegin_ && b.firstIndexOffset == seenFirstIndexOffset_)
        return;
    // With a bank seen as 10-30, a begin of 20 is followed and a begin of 40 throws.
    if (b.type == seenType_ && b.begin < seenEnd_) {
        // The recorder cut the bank at its front; the rest is unchanged.
        seenBegin_ = b.begin;
        seenFirstIndexOffset_ = b.firstIndexOffset;
        seenEnd_ = b.end;
        return;
    }
    throw Exception("BankReader::checkBank()", 0, __FILE__, __LINE__);
}

void BankReader::markBankDamaged(uint8_t bits, const char* source) {
    if (bank_ == nullptr)
        return;
    bank_->markDamaged(bits, source);
    if (bank_->owner() != nullptr)
        bank_->owner()->writeBankRecord(*bank_);
}

void BankReader::failHangOn(const char* name) {
    // Hanging off comes first, so the exception does not leave the reader on the bank.
    hangOff();
    throw Exception(name, 0, __FILE__, __LINE__);
}

} // namespace Vorel
