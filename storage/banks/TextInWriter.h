#pragma once

#include "storage/banks/BankWriter.h"
#include "storage/records/TextInRecord.h"

namespace Vorel {

// Appends text-in records (header and text to the data file, header to the index file) to one bank.
class TextInWriter : public BankWriter {
public:
    TextInWriter() : BankWriter(4) {}

    bool hangOnPartition(Partition* partition, Bank* bank) override;
    bool flush(bool rewriteRecord) override;
    // Sets the record's dataPosition. A record whose text is missing, too long or does not fit is refused
    // without writing.
    bool writeRecord(TextInRecord& record);

    bool openFiles(Bank* bank) override;
    void closeFiles() override;
};

} // namespace Vorel
