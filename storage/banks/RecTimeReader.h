#pragma once

#include <array>
#include <cstdint>

#include "storage/banks/BankReader.h"
#include "storage/records/RecTime.h"

namespace Vorel {

// Walks the hour records of one recorded-time bank (type 39) and drops the recording marks of hours whose
// frames the frame banks no longer hold.
class RecTimeReader : public BankReader {
public:
    // dataBegin slots: frame bank types 5 .. 38, then the covered range's begin and end.
    static constexpr uint32_t coveredBegin = 39;
    static constexpr uint32_t coveredEnd = 40;

    RecTimeReader() : BankReader(BankType::REC_TIME) {}

    using BankReader::hangOn;
    // False when the files cannot be opened or the bank's index offsets are inconsistent (then
    // index-damaged).
    virtual bool hangOn(Bank* bank, bool fromFirst);
    const RecHour::Index* current();
    const RecHour::Index* moveToFirst();
    const RecHour::Index* moveToLast();
    const RecHour::Index* moveToNext();
    const RecHour::Index* moveToPrev();
    // The surviving hour record of the spot's hour, else null with the reader moved to the nearest
    // surviving hour on the asked side. Null at once for a damaged bank.
    const RecHour::Index* findSpot(const Spot& spot, bool forward);
    const RecHour::Index* moveTo(const Spot& spot, bool forward) { return findSpot(spot, forward); }
    // A failed or invalid hour record marks the bank index-damaged and keeps the previous cell: null.
    const RecHour::Index* reload();
    // Reads the current hour's minute table and prunes it with minutes.
    const RecHour::Index* loadHourDetail();
    // Reduces the current hour's kinds to what the frame banks still hold; true when any is left.
    bool pruneHour(bool withMinutes);
    void clearMinutesBefore(uint32_t channel, uint8_t bit, uint32_t minute);
    // The spot at which frames of the type now begin (types 5 .. 38), or the covered range's bounds (39,
    // 40). A slot left null is not consulted.
    void setDataBegin(uint32_t type, const Spot* spot);

    bool openFiles(Bank* bank) override;
    void closeFiles() override;

    uint32_t currentOffset() const { return offset_; }

protected:
    virtual uint32_t fileMode() const { return readMode(); }

    uint32_t offset_ = 0;
    bool standing_ = false;
    RecHour::Index current_;
    RecHour::Index backup_;
    std::array<const Spot*, coveredEnd + 1> dataBegin_{};
};

} // namespace Vorel
