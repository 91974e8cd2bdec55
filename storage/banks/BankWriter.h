#pragma once

#include <cstdint>

#include "foundation/Spot.h"
#include "storage/model/Bank.h"
#include "storage/model/BankUser.h"

namespace Vorel {

class Partition;

// Base of the bank writers. A writer is hung on a partition and a free bank; the bank stays free until its
// first record arrives, then takes the writer's type and joins the partition. Writers never throw.
class BankWriter : public BankUser {
public:
    explicit BankWriter(uint8_t type) : BankUser(type) {}

    // On failure a bank that is still free goes back to its storage's free list.
    bool hangOn(Bank* bank) override;
    // A bank that received no record goes back to its storage's free list.
    void hangOff() override;
    virtual bool hangOnPartition(Partition* partition, Bank* bank);
    // Writes buffered data out; with rewriteRecord the storage also writes the bank's record.
    virtual bool flush(bool rewriteRecord) = 0;

    Partition* partition() const { return partition_; }

protected:
    // The first record of a free bank: the bank takes the writer's type and begin and joins the partition
    // (giving an empty partition its key and publishing it).
    void takeFirstRecord(const Spot& begin);
    bool bankIsFree() const { return bank_ != nullptr && bank_->type == 0; }
    bool rewriteBankRecord();

    Partition* partition_ = nullptr;
};

} // namespace Vorel
