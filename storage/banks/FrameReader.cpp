#include "storage/banks/FrameReader.h"

#include "foundation/Exception.h"
#include "storage/model/Bank.h"
#include "storage/model/Storage.h"
#include "storage/records/SpotSearch.h"

namespace Vorel {

namespace {
constexpr uint32_t entrySize = 32;

[[noreturn]] void fail(const char* name) {
    throw Exception(name, 0, __FILE__, __LINE__);
}
} // namespace

bool FrameReader::openFiles(Bank* bank) {
    if (!isFrameBankType(bank->type))
        fail("Vorel::FrameReader::openFiles");
    dataOpen_ = false;
    return bank->openIndexFile(bank->type, indexCursor_, readMode());
}

void FrameReader::closeFiles() {
    indexCursor_.close();
    if (dataOpen_)
        dataCursor_.close();
    dataOpen_ = false;
}

bool FrameReader::indexOffsetsSound() const {
    const uint32_t first = bank_->firstIndexOffset;
    const uint32_t last = bank_->lastIndexOffset;
    return first % entrySize == 0 && last % entrySize == 0 && first <= last && last <= indexCursor_.size();
}

bool FrameReader::hangOn(Bank* bank, bool fromFirst) {
    if (!BankReader::hangOn(bank))
        return false;
    if (!isFrameBankType(bank->type))
        failHangOn("Vorel::FrameReader::hangOn");
    if (!indexOffsetsSound()) {
        markBankDamaged(Bank::INDEX_DAMAGED, "FrameReader::hangOn");
        hangOff();
        return false;
    }
    ++loads_;
    standing_ = false;
    oversized_ = false;
    current_.clear();
    backup_.clear();
    offset_ = bank->firstIndexOffset;
    if (bank->lastIndexOffset > bank->firstIndexOffset) {
        if (fromFirst)
            moveToFirst();
        else
            moveToLast();
    }
    return true;
}

const Frame* FrameReader::current() {
    if (!hungOn_ || !standing_)
        return nullptr;
    return &current_;
}

const Frame* FrameReader::reload() {
    checkBank();
    ++loads_;
    if (!indexCursor_.seek(offset_, 0))
        fail("Vorel::FrameReader::reload");
    // The entry is decoded beside the current frame, which stays as it is when the entry cannot be used.
    FrameHeader entry;
    if (entry.read(indexCursor_) && entry.isValid()) {
        static_cast<FrameHeader&>(current_) = entry;
        current_.clearExtension();
        current_.data = nullptr;
        current_.fingerprint.clear();
        current_.indexBad = false;
        current_.dataBad = false;
        standing_ = true;
        return &current_;
    }
    markBankDamaged(Bank::INDEX_DAMAGED, "FrameReader::reload");
    // Stand on the failed entry so that the frames after it stay reachable; it carries the previous
    // frame's header, marked so that every consumer passes it over.
    current_.indexBad = true;
    current_.dataBad = false;
    standing_ = true;
    return &current_;
}

const Frame* FrameReader::moveToOffset(uint32_t offset) {
    const uint32_t oldOffset = offset_;
    const bool oldStanding = standing_;
    offset_ = offset;
    try {
        return reload();
    } catch (...) {
        offset_ = oldOffset;
        standing_ = oldStanding;
        throw;
    }
}

const Frame* FrameReader::moveToFirst() {
    checkBank();
    if (bank_->lastIndexOffset <= bank_->firstIndexOffset)
        return nullptr;
    return moveToOffset(bank_->firstIndexOffset);
}

const Frame* FrameReader::moveToLast() {
    checkBank();
    if (bank_->lastIndexOffset < entrySize)
        fail("Vorel::FrameReader::moveToLast");
    if (bank_->lastIndexOffset <= bank_->firstIndexOffset)
        return nullptr;
    return moveToOffset(bank_->lastIndexOffset - entrySize);
}

const Frame* FrameReader::moveToNext() {
    checkBank();
    if (!standing_)
        return moveToFirst();
    if (uint64_t(offset_) + 2 * entrySize > bank_->lastIndexOffset)
        return nullptr;
    return moveToOffset(offset_ + entrySize);
}

const Frame* FrameReader::moveToPrev() {
    checkBank();
    if (!standing_)
        return nullptr;
    if (offset_ < uint64_t(bank_->firstIndexOffset) + entrySize)
        return nullptr;
    return moveToOffset(offset_ - entrySize);
}

const Frame* FrameReader::standOn(int64_t record) {
    return moveToOffset(uint32_t(record) * entrySize);
}

const Frame* FrameReader::findSpot(const Spot& spot, bool forward) {
    checkBank();
    if (bank_->lastIndexOffset < entrySize)
        fail("Vorel::FrameReader::findSpot");
    if (bank_->lastIndexOffset <= bank_->firstIndexOffset)
        return nullptr;
    const bool damaged = (bank_->flags & Bank::INDEX_DAMAGED) != 0;
    return searchSpot<FrameReader, const Frame*>(*this, spot, forward, damaged,
                                                 bank_->firstIndexOffset / entrySize,
                                                 int64_t(bank_->lastIndexOffset / entrySize) - 1);
}

bool FrameReader::ensureDataOpen() {
    if (dataOpen_)
        return true;
    dataOpen_ = bank_->openDataFile(bank_->type, dataCursor_, readMode());
    if (!dataOpen_)
        dataCursor_.close();
    return dataOpen_;
}

bool FrameReader::readData(uint8_t* buffer, uint32_t bufferSize) {
    checkBank();
    ++loads_;
    oversized_ = false;
    if (!standing_ || current_.indexBad)
        return false; // the header is not this entry's: there is nothing trustworthy to read
    if (!ensureDataOpen())
        return false;
    if (buffer != nullptr && current_.size > bufferSize) {
        // The frame is sound; the caller's buffer is too small for it.
        oversized_ = true;
        current_.dataBad = true;
        current_.data = buffer;
        return false;
    }
    backup_ = current_;
    Frame record;
    if (dataCursor_.seek(current_.dataPosition, 0) && record.readRecord(dataCursor_, buffer, bufferSize) &&
        record.equals(current_)) {
        current_ = record;
        current_.indexBad = false;
        current_.dataBad = false;
        return true;
    }
    checkBank();
    markBankDamaged(Bank::DATA_DAMAGED, "FrameReader::readData");
    current_ = backup_;
    current_.dataBad = true;
    current_.data = buffer;
    return false;
}

void FrameReader::savePosition() {
    savedOffset_ = offset_;
    savedStanding_ = standing_;
}

void FrameReader::restorePosition() {
    if (!savedStanding_) {
        ++loads_;
        standing_ = false;
        return;
    }
    moveToOffset(savedOffset_);
}

} // namespace Vorel
