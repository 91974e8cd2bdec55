#pragma once

#include <cstdint>

#include "storage/banks/BankReader.h"
#include "storage/records/TextInRecord.h"

namespace Vorel {

// Walks the records of one text-in bank (type 4) through their 32-byte index entries and reads a record's
// text on demand.
class TextInReader : public BankReader {
public:
    TextInReader() : BankReader(4) {}

    using BankReader::hangOn;
    // False when the files cannot be opened or the bank's index end is inconsistent (then index-damaged).
    bool hangOn(Bank* bank, bool fromFirst);
    const TextInRecord* currentRecord();
    const TextInRecord* moveToFirst();
    const TextInRecord* moveToLast();
    const TextInRecord* moveToNext();
    const TextInRecord* moveToPrev();
    // The record with exactly that spot; else the nearest record on the asked side, or null without one.
    const TextInRecord* findSpot(const Spot& spot, bool forward);
    // A failed entry read marks the bank index-damaged and gives the previous record marked badEntry (the
    // reader stays on the failed entry). Null only when the reader cannot get to its offset at all.
    const TextInRecord* reload();
    // Reads the current record's text into buffer; a failure marks the record badText.
    bool readData(uint8_t* buffer, uint32_t bufferSize);

    bool openFiles(Bank* bank) override;
    void closeFiles() override;

    uint32_t currentOffset() const { return offset_; }

    const TextInRecord* current() const { return standing_ ? &current_ : nullptr; }
    const TextInRecord* standOn(int64_t record);
    static const Spot& spotOf(const TextInRecord& r) { return r.time; }
    static bool isBad(const TextInRecord& r) { return r.badEntry; }

private:
    const TextInRecord* moveToOffset(uint32_t offset);

    uint32_t offset_ = 0;
    bool standing_ = false;
    bool dataOpen_ = false;
    TextInRecord current_;
    TextInRecord backup_;
};

} // namespace Vorel
