/*
 * Appends records at the data cursor, which hangOnPartition() places at the bank's data end and
 * each write moves on. The bank's fields follow in memory after each record; flush() makes them
 * lasting on request.
 */
#include "storage/banks/EventLogWriter.h"

#include "storage/model/Bank.h"

namespace Vorel {

namespace {
constexpr uint32_t writeModeCached = 10;
constexpr uint32_t appendFlag = 1;
} // namespace

bool EventLogWriter::openFiles(Bank* bank) {
    return bank->openDataFile(BankType::EVENT_LOG, dataCursor_, writeModeCached);
}

void EventLogWriter::closeFiles() {
    dataCursor_.close();
}

bool EventLogWriter::hangOnPartition(Partition* partition, Bank* bank) {
    if (!BankWriter::hangOnPartition(partition, bank))
        return false;
    if (!dataCursor_.seek(bank->dataOffset, 0)) {
        hangOff();
        return false;
    }
    return true;
}

bool EventLogWriter::writeRecord(const EventLogRecord& record) {
    // The record must fit in the file as it stands, so a full bank refuses it before anything is
    // written.
    if (!hungOn_ || uint64_t(dataCursor_.position()) + EventLogRecord::recordSize > dataCursor_.size())
        return false;
    if (!record.write(dataCursor_, appendFlag))
        return false;
    const bool first = bankIsFree();
    bank_->end = record.time;
    bank_->dataOffset = dataCursor_.position();
    bank_->lastIndexOffset = 0;
    if (first)
        takeFirstRecord(record.time);
    return true;
}

bool EventLogWriter::flush(bool rewriteRecord) {
    if (!hungOn_ || !dataCursor_.flush())
        return false;
    // The bank record is rewritten only after the data flush succeeded, so its data end does not
    // run ahead of the records.
    return !rewriteRecord || rewriteBankRecord();
}

} // namespace Vorel
