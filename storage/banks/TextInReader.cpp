/*
 * Walks one bank's text-in records by byte offset into the index file. Each move works out an
 * offset, and reload() seeks there and parses the entry into current_. bank_->lastIndexOffset is
 * the end of the valid entries, so the last one starts entrySize before it. The data file is
 * opened only when readData() first needs it, and a successful read replaces the record taken from
 * the index with the one from the data file.
 */
#include "storage/banks/TextInReader.h"

#include "storage/model/Bank.h"
#include "storage/records/SpotSearch.h"

namespace Vorel {

namespace {
constexpr uint32_t entrySize = TextInRecord::headerSize;
} // namespace

bool TextInReader::openFiles(Bank* bank) {
    dataOpen_ = false;
    return bank->openIndexFile(BankType::TEXT_IN, indexCursor_, readMode());
}

void TextInReader::closeFiles() {
    indexCursor_.close();
    if (dataOpen_)
        dataCursor_.close();
    dataOpen_ = false;
}

bool TextInReader::hangOn(Bank* bank, bool fromFirst) {
    if (!BankReader::hangOn(bank))
        return false;
    if (bank->type != BankType::TEXT_IN)
        failHangOn("Vorel::TextInReader::hangOn");
    // The moves step back from this end in whole entries, so it must be a multiple of the entry
    // size and lie within the file. With 32-byte entries an end of 100 is refused, since 100 % 32
    // is 4.
    if (bank->lastIndexOffset % entrySize != 0 || bank->lastIndexOffset > indexCursor_.size()) {
        markBankDamaged(Bank::INDEX_DAMAGED, "TextInReader::hangOn");
        hangOff();
        return false;
    }
    standing_ = false;
    offset_ = 0;
    current_.clear();
    backup_.clear();
    // The move's result is not checked: an empty bank hangs on successfully and current() stays
    // null.
    if (fromFirst)
        moveToFirst();
    else
        moveToLast();
    return true;
}

const TextInRecord* TextInReader::currentRecord() {
    checkBank();
    return current();
}

const TextInRecord* TextInReader::reload() {
    checkBank();
    backup_ = current_;
    // The text-in reader must never read an entry of another position: an offset it cannot reach fails.
    if (!indexCursor_.seek(offset_, 0))
        return nullptr;
    current_.clear();
    if (current_.readIndexEntry(indexCursor_)) {
        standing_ = true;
        return &current_;
    }
    markBankDamaged(Bank::INDEX_DAMAGED, "TextInReader::reload");
    current_ = backup_;
    current_.badEntry = true;
    current_.text = nullptr;
    standing_ = true;
    return &current_;
}

// The old offset comes back only when the seek failed. After an unreadable entry offset_ stays on
// it, so the next step goes past the damage.
const TextInRecord* TextInReader::moveToOffset(uint32_t offset) {
    const uint32_t old = offset_;
    offset_ = offset;
    const TextInRecord* rec = reload();
    if (rec == nullptr)
        offset_ = old;
    return rec;
}

const TextInRecord* TextInReader::moveToFirst() {
    checkBank();
    if (bank_->lastIndexOffset < entrySize)
        return nullptr;
    return moveToOffset(0);
}

const TextInRecord* TextInReader::moveToLast() {
    checkBank();
    if (bank_->lastIndexOffset < entrySize)
        return nullptr;
    return moveToOffset(bank_->lastIndexOffset - entrySize);
}

const TextInRecord* TextInReader::moveToNext() {
    checkBank();
    if (!standing_)
        return moveToFirst();
    // Added in 64 bits so that the sum cannot wrap. With an end of 96 the entry at 64 is the last:
    // 64 + 32 reaches the end, and the reader stays put.
    if (uint64_t(offset_) + entrySize >= bank_->lastIndexOffset)
        return nullptr;
    return moveToOffset(offset_ + entrySize);
}

const TextInRecord* TextInReader::moveToPrev() {
    checkBank();
    if (!standing_ || offset_ == 0)
        return nullptr;
    return moveToOffset(offset_ - entrySize);
}

const TextInRecord* TextInReader::standOn(int64_t record) {
    return moveToOffset(uint32_t(record) * entrySize);
}

const TextInRecord* TextInReader::findSpot(const Spot& spot, bool forward) {
    checkBank();
    if (bank_->lastIndexOffset < entrySize)
        return nullptr;
    const bool damaged = (bank_->flags & Bank::INDEX_DAMAGED) != 0;
    const TextInRecord* nearest = nullptr;
    // The search runs over zero-based entry numbers, so an end of 96 gives 0 to 2.
    const TextInRecord* found = searchSpot<TextInReader, const TextInRecord*>(
        *this, spot, forward, damaged, 0, int64_t(bank_->lastIndexOffset / entrySize) - 1, &nearest);
    return found != nullptr ? found : nearest;
}

bool TextInReader::readData(uint8_t* buffer, uint32_t bufferSize) {
    checkBank();
    // A bad entry still carries the previous record's data position, so reading on would fetch
    // another record's text.
    if (!standing_ || current_.badEntry)
        return false;
    if (!dataOpen_) {
        dataOpen_ = bank_->openDataFile(BankType::TEXT_IN, dataCursor_, readMode());
        if (!dataOpen_) {
            dataCursor_.close();
            return false;
        }
    }
    // Only a length within maxTextLength counts as a buffer too small; a larger one goes on to the
    // read below.
    if (buffer != nullptr && current_.length > bufferSize && current_.length <= TextInRecord::maxTextLength) {
        // A sound record that does not fit the caller's buffer: the bank is not damaged.
        current_.badText = true;
        return false;
    }
    backup_ = current_;
    // Filled separately, so that current_ is replaced only after a complete read.
    TextInRecord record;
    if (dataCursor_.seek(current_.dataPosition, 0) && record.readRecord(dataCursor_, buffer, bufferSize)) {
        current_ = record;
        return true;
    }
    checkBank();
    markBankDamaged(Bank::DATA_DAMAGED, "TextInReader::readData");
    current_ = backup_;
    current_.badText = true;
    current_.text = nullptr;
    return false;
}

} // namespace Vorel
