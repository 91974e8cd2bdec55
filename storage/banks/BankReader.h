#pragma once

#include <cstdint>

#include "foundation/Spot.h"
#include "storage/model/BankUser.h"

namespace Vorel {

// Base of the bank readers: remembers what the bank looked like when the reader was hung on it, so that a
// bank trimmed at its front is followed and a bank freed or reused under the reader is detected.
class BankReader : public BankUser {
public:
    explicit BankReader(uint8_t type) : BankUser(type) {}

    void initWithCache(bool readCache) { readCacheFlag_ = readCache; }
    bool readCache() const { return readCacheFlag_; }

    bool hangOn(Bank* bank) override;
    void hangOff() override;
    // Throws "BankReader::checkBank()" when the bank is no longer the one the reader was hung on.
    virtual void checkBank();

protected:
    uint32_t readMode() const { return readCacheFlag_ ? 5u : 1u; }
    // Marks the bank damaged and asks its storage to write the record (a read-only image keeps it in memory).
    void markBankDamaged(uint8_t bits, const char* source);
    // Hangs off and throws name: used where hang-on must fail after the files were opened.
    [[noreturn]] void failHangOn(const char* name);

    bool readCacheFlag_ = false;
    uint8_t seenType_ = 0;
    Spot seenBegin_;
    Spot seenEnd_;
    uint32_t seenFirstIndexOffset_ = 0;
};

} // namespace Vorel
