/*
 * Lends a free bank to a writer and settles at hang-off where it goes: a bank that took a first
 * record stays in its partition, one still free returns to its storage.
 */
#include "storage/banks/BankWriter.h"

#include "storage/model/Bank.h"
#include "storage/model/Partition.h"
#include "storage/model/Storage.h"

namespace Vorel {

bool BankWriter::hangOn(Bank* bank) {
    if (BankUser::hangOn(bank)) {
        bank->writer = this;
        return true;
    }
    if (bank != nullptr && bank->type == Bank::FREE && bank->owner() != nullptr) {
        bank->makeFree();
        bank->owner()->putBank(*bank);
    }
    return false;
}

void BankWriter::hangOff() {
    // A repeated call does nothing, so a bank is not handed back twice.
    if (!hungOn_)
        return;
    Bank* bank = bank_;
    bank->writer = nullptr;
    if (bank->type == Bank::FREE && bank->owner() != nullptr) {
        // Nothing of the bank is in use, so a failed first write leaves no damaged record behind.
        bank->makeFree();
        bank->flags = 0;
        bank->owner()->putBank(*bank);
    }
    partition_ = nullptr;
    BankUser::hangOff();
}

bool BankWriter::hangOnPartition(Partition* partition, Bank* bank) {
    if (partition == nullptr || !hangOn(bank))
        return false;
    partition_ = partition;
    return true;
}

// Needs a successful hangOnPartition before it, as bank_ and partition_ are used unchecked.
void BankWriter::takeFirstRecord(const Spot& begin) {
    bank_->type = userType_;
    bank_->begin = begin;
    // Tested before the bank joins, since afterwards the partition would no longer be empty and
    // would miss its key.
    if (partition_->isEmpty()) {
        partition_->setKey(begin);
        partition_->addBank(*bank_);
        partition_->reorder();
    } else {
        partition_->addBank(*bank_);
    }
}

bool BankWriter::rewriteBankRecord() {
    return bank_->owner() != nullptr && bank_->owner()->writeBankRecord(*bank_);
}

} // namespace Vorel
