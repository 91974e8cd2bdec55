#pragma once

#include "storage/banks/RecTimeReader.h"

namespace Vorel {

// Cuts a recorded-time bank after a time.
class RecTimeTrimmer : public RecTimeReader {
public:
    bool hangOn(Bank* bank, bool fromFirst) override;
    // Removes the hours after the spot's hour, keeps the minutes before the spot's minute in its hour and
    // sets the bank's end to the spot. False when a record could not be read or written.
    bool trimAfter(const Spot& spot);

protected:
    uint32_t fileMode() const override { return 15; } // read and write, both caches

private:
    Spot beginCopy_;
    Spot coveredBegin_;
    Spot coveredEnd_;
};

} // namespace Vorel
