/*
 * Appends records to a bank's two files in a fixed order: first the record to the data file, then
 * its entry to the index file. The bank's end time and offsets move only after both writes
 * succeeded. Hanging on places both cursors at the ends stored in the bank, and writeRecord()
 * continues from there.
 */
#include "storage/banks/TextInWriter.h"

#include "storage/model/Bank.h"
#include "storage/model/Storage.h"

namespace Vorel {

namespace {
constexpr uint32_t writeModeCached = 10;
constexpr uint32_t appendFlag = 1;
} // namespace

bool TextInWriter::openFiles(Bank* bank) {
    if (!bank->openIndexFile(BankType::TEXT_IN, indexCursor_, writeModeCached))
        return false;
    // Both files are open or neither is, so a failure here gives the index file back.
    if (!bank->openDataFile(BankType::TEXT_IN, dataCursor_, writeModeCached)) {
        indexCursor_.close();
        return false;
    }
    return true;
}

void TextInWriter::closeFiles() {
    dataCursor_.close();
    indexCursor_.close();
}

bool TextInWriter::hangOnPartition(Partition* partition, Bank* bank) {
    if (!BankWriter::hangOnPartition(partition, bank))
        return false;
    // Bytes past the stored ends, such as data whose index entry failed, are overwritten by the
    // next record.
    if (!indexCursor_.seek(bank->lastIndexOffset, 0) || !dataCursor_.seek(bank->dataOffset, 0)) {
        hangOff();
        return false;
    }
    return true;
}

bool TextInWriter::writeRecord(TextInRecord& record) {
    if (!hungOn_ || record.length > TextInRecord::maxTextLength ||
        (record.text == nullptr && record.length > 0))
        return false;
    // Both files are checked for room before either is written, so a full index file leaves no
    // stray data behind.
    if (uint64_t(indexCursor_.position()) + TextInRecord::headerSize > indexCursor_.size() ||
        uint64_t(dataCursor_.position()) + record.storedSize() > dataCursor_.size())
        return false;
    // The index entry carries this position, and the reader seeks to it for the text.
    record.dataPosition = dataCursor_.position();
    if (!record.writeRecord(dataCursor_, appendFlag)) {
        // No index entry for a record whose data did not reach the file.
        bank_->markDamaged(Bank::DATA_DAMAGED, "TextInWriter::writeRecord");
        rewriteBankRecord();
        return false;
    }
    if (!record.writeIndexEntry(indexCursor_, appendFlag)) {
        bank_->markDamaged(Bank::INDEX_DAMAGED, "TextInWriter::writeRecord");
        rewriteBankRecord();
        return false;
    }
    // Asked before the end and offsets change, so that the answer describes the bank without this
    // record.
    const bool first = bankIsFree();
    bank_->end = record.time;
    bank_->lastIndexOffset = indexCursor_.position();
    bank_->dataOffset = dataCursor_.position();
    if (first)
        takeFirstRecord(record.time);
    return true;
}

bool TextInWriter::flush(bool rewriteRecord) {
    if (!hungOn_)
        return false;
    bool ok = true;
    // A failure in one file does not skip the other. The bank record is rewritten last, so that it
    // includes damage marked here.
    if (!dataCursor_.flush()) {
        bank_->markDamaged(Bank::DATA_DAMAGED, "TextInWriter::flush");
        ok = false;
    }
    if (!indexCursor_.flush()) {
        bank_->markDamaged(Bank::INDEX_DAMAGED, "TextInWriter::flush");
        ok = false;
    }
    if (rewriteRecord && !rewriteBankRecord())
        ok = false;
    return ok;
}

} // namespace Vorel
