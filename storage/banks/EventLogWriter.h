#pragma once

#include "storage/banks/BankWriter.h"
#include "storage/records/EventLogRecord.h"

namespace Vorel {

// Appends 64-byte event-log records to one bank's data file.
class EventLogWriter : public BankWriter {
public:
    EventLogWriter() : BankWriter(2) {}

    bool hangOnPartition(Partition* partition, Bank* bank) override;
    bool flush(bool rewriteRecord) override;
    bool writeRecord(const EventLogRecord& record);

    bool openFiles(Bank* bank) override;
    void closeFiles() override;
};

} // namespace Vorel
