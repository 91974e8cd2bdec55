/*
 * Reads fixed-size records straight from the data file, with the byte offset offset_ as the
 * position and standing_ telling whether a record has been loaded there. The moves work out an
 * offset and pass it through moveToOffset() to reload(), the one place that reads a record. Bounds
 * come from the bank's dataOffset at each call, so a walk can continue into records added
 * meanwhile.
 */
#include "storage/banks/EventLogReader.h"

#include "storage/model/Bank.h"
#include "storage/records/SpotSearch.h"

namespace Vorel {

namespace {
constexpr uint32_t recordSize = EventLogRecord::recordSize;
} // namespace

bool EventLogReader::openFiles(Bank* bank) {
    return bank->openDataFile(BankType::EVENT_LOG, dataCursor_, readMode());
}

void EventLogReader::closeFiles() {
    dataCursor_.close();
}

bool EventLogReader::hangOn(Bank* bank, bool fromFirst) {
    if (!BankReader::hangOn(bank))
        return false;
    if (bank->type != BankType::EVENT_LOG)
        failHangOn("Vorel::EventLogReader::hangOn");
    // The moves step back from dataOffset by whole records, so it must be a multiple of the record
    // size and lie inside the file. A value of 192 means three 64-byte records, at 0, 64 and 128.
    if (bank->dataOffset % recordSize != 0 || bank->dataOffset > dataCursor_.size()) {
        markBankDamaged(Bank::DATA_DAMAGED, "EventLogReader::hangOn");
        hangOff();
        return false;
    }
    standing_ = false;
    offset_ = 0;
    current_ = EventLogRecord();
    backup_ = EventLogRecord();
    // The result of the move is ignored: an empty bank hangs on successfully and simply has no
    // current record.
    if (fromFirst)
        moveToFirst();
    else
        moveToLast();
    return true;
}

const EventLogRecord* EventLogReader::currentRecord() {
    checkBank();
    return current();
}

const EventLogRecord* EventLogReader::reload() {
    checkBank();
    backup_ = current_;
    // A failed seek leaves current_ and standing_ untouched, which lets moveToOffset() undo the
    // move by restoring the offset alone.
    if (!dataCursor_.seek(offset_, 0))
        return nullptr;
    current_.clear();
    current_.bad = false;
    if (current_.read(dataCursor_)) {
        standing_ = true;
        return &current_;
    }
    markBankDamaged(Bank::DATA_DAMAGED, "EventLogReader::reload");
    current_ = backup_;
    current_.bad = true;
    // Standing on the failed record keeps the walk going: the next step starts from its offset and
    // can reach the records behind it.
    standing_ = true;
    return &current_;
}

const EventLogRecord* EventLogReader::moveToOffset(uint32_t offset) {
    const uint32_t old = offset_;
    offset_ = offset;
    const EventLogRecord* rec = reload();
    if (rec == nullptr)
        offset_ = old;
    return rec;
}

const EventLogRecord* EventLogReader::moveToFirst() {
    checkBank();
    if (bank_->dataOffset < recordSize)
        return nullptr;
    return moveToOffset(0);
}

const EventLogRecord* EventLogReader::moveToLast() {
    checkBank();
    if (bank_->dataOffset < recordSize)
        return nullptr;
    return moveToOffset(bank_->dataOffset - recordSize);
}

const EventLogRecord* EventLogReader::moveToNext() {
    checkBank();
    if (!standing_)
        return moveToFirst();
    // With dataOffset at 192, a reader at 128 gets null and stays there, since 128 + 64 reaches
    // the end.
    if (uint64_t(offset_) + recordSize >= bank_->dataOffset)
        return nullptr;
    return moveToOffset(offset_ + recordSize);
}

const EventLogRecord* EventLogReader::moveToPrev() {
    checkBank();
    if (!standing_ || offset_ == 0)
        return nullptr;
    return moveToOffset(offset_ - recordSize);
}

const EventLogRecord* EventLogReader::standOn(int64_t record) {
    // No range check is made here; findSpot() hands the search the bounds 0 to count - 1.
    return moveToOffset(uint32_t(record) * recordSize);
}

const EventLogRecord* EventLogReader::findSpot(const Spot& spot, bool forward) {
    checkBank();
    if (bank_->dataOffset < recordSize)
        return nullptr;
    const bool damaged = (bank_->flags & Bank::DATA_DAMAGED) != 0;
    return searchSpot<EventLogReader, const EventLogRecord*>(*this, spot, forward, damaged, 0,
                                                             int64_t(bank_->dataOffset / recordSize) - 1);
}

} // namespace Vorel
