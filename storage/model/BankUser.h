#pragma once

#include <cstdint>

#include "storage/host/PFileCursor.h"

namespace Vorel {

class Bank;

// Common base of every bank reader and writer: the bank it is hung on, the storage's file sizes taken at
// hang-on time and the two cursors on the bank's index and data files.
class BankUser {
public:
    explicit BankUser(uint8_t type) : userType_(type) {}
    virtual ~BankUser();
    BankUser(const BankUser&) = delete;
    BankUser& operator=(const BankUser&) = delete;

    virtual void init() {}
    virtual void reset() {}
    // Opens the bank's files; on failure (or an exception) whatever was opened is closed again.
    virtual bool hangOn(Bank* bank);
    virtual void hangOff();
    // Bytes still free in the bank's files (0 when not hung on).
    virtual uint64_t roomLeft() const;
    virtual bool openFiles(Bank* bank) = 0;
    virtual void closeFiles() = 0;

    bool isHungOn() const { return hungOn_; }
    Bank* bank() const { return bank_; }
    uint8_t userType() const { return userType_; }

protected:
    uint8_t userType_;
    Bank* bank_ = nullptr;
    bool hungOn_ = false;
    uint32_t headerFileSize_ = 0;
    uint32_t indexFileSize_ = 0;
    uint32_t dataFileSize_ = 0;
    uint32_t dataSegmentSize_ = 0;
    PFileCursor indexCursor_;
    PFileCursor dataCursor_;
};

} // namespace Vorel
