#pragma once

#include <cstdint>

#include "storage/banks/BankReader.h"
#include "storage/records/EventLogRecord.h"

namespace Vorel {

// Walks the 64-byte records of one event-log bank (type 2), which has a data file only.
class EventLogReader : public BankReader {
public:
    EventLogReader() : BankReader(2) {}

    using BankReader::hangOn;
    // False when the file cannot be opened or the bank's data end is inconsistent (then data-damaged).
    bool hangOn(Bank* bank, bool fromFirst);
    const EventLogRecord* currentRecord();
    const EventLogRecord* moveToFirst();
    const EventLogRecord* moveToLast();
    const EventLogRecord* moveToNext();
    const EventLogRecord* moveToPrev();
    // The record with exactly that spot, else null with the reader on the nearest record on the asked side.
    const EventLogRecord* findSpot(const Spot& spot, bool forward);
    // A failed read marks the bank data-damaged and gives the previous record marked bad (the reader stays
    // on the failed record). Null only when the reader cannot get to its offset at all.
    const EventLogRecord* reload();

    bool openFiles(Bank* bank) override;
    void closeFiles() override;

    uint32_t currentOffset() const { return offset_; }

    const EventLogRecord* current() const { return standing_ ? &current_ : nullptr; }
    const EventLogRecord* standOn(int64_t record);
    static const Spot& spotOf(const EventLogRecord& r) { return r.time; }
    static bool isBad(const EventLogRecord& r) { return r.bad; }

private:
    const EventLogRecord* moveToOffset(uint32_t offset);

    uint32_t offset_ = 0;
    bool standing_ = false;
    EventLogRecord current_;
    EventLogRecord backup_;
};

} // namespace Vorel
