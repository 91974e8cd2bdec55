/*
 * Walks a bank's index entries and fetches frame data only when asked, so the data file stays
 * closed until the first readData(). The position is offset_ together with standing_; jumps load a
 * single entry, while steps to a neighbour read a block of entries ahead and decode later steps
 * from it. Entries that cannot be used mark the bank damaged but still become the position, so a
 * walk can pass them. loads_ rises with each load or data read, which lets callers notice that the
 * current frame may have changed.
 */
#include "storage/banks/FrameReader.h"

#include <algorithm>

#include "foundation/Exception.h"
#include "storage/host/PFile.h"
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
    // The block holds entries of the bank opened before, and equal offsets in the new bank would
    // otherwise match it.
    dropBlock();
    return bank->openIndexFile(bank->type, indexCursor_, readMode());
}

void FrameReader::closeFiles() {
    dropBlock();
    indexCursor_.close();
    if (dataOpen_)
        dataCursor_.close();
    dataOpen_ = false;
}

bool FrameReader::indexOffsetsSound() const {
    const uint32_t first = bank_->firstIndexOffset;
    const uint32_t last = bank_->lastIndexOffset;
    // The last offset is the end of the entries, not the start of the final one: first 64 and last
    // 160 give three entries, at 64, 96 and 128. Equal offsets are accepted and mean an empty
    // bank.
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
    // An empty bank hangs on without a current frame. The test also keeps moveToLast() from
    // throwing when the last offset is 0.
    if (bank->lastIndexOffset > bank->firstIndexOffset) {
        if (fromFirst)
            moveToFirst();
        else
            moveToLast();
    }
    return true;
}

const Frame* FrameReader::reload() {
    checkBank();
    return loadEntry(Ahead::none);
}

const uint8_t* FrameReader::blockEntry(uint32_t offset) const {
    if (offset < blockBegin_ || offset >= blockEnd_ || bank_->firstIndexOffset != blockFirst_ ||
        bank_->lastIndexOffset != blockLast_ || indexCursor_.window()->changeCount() != blockChanges_)
        return nullptr;
    return block_.get() + (offset - blockBegin_);
}

bool FrameReader::fillBlock(Ahead ahead) {
    dropBlock();
    const uint32_t first = bank_->firstIndexOffset;
    const uint32_t last = std::min(bank_->lastIndexOffset, indexCursor_.size());
    if (offset_ < first || uint64_t(offset_) + entrySize > last)
        return false;
    uint32_t begin = offset_;
    uint32_t end = offset_ + entrySize;
    if (ahead == Ahead::forward)
        end = uint32_t(std::min<uint64_t>(last, uint64_t(offset_) + blockSize));
    else
        begin = offset_ + entrySize - std::min(blockSize, offset_ + entrySize - first);
    if (!block_)
        block_ = std::make_unique<uint8_t[]>(blockSize);
    // The change count is taken before the transfer, so a write meeting it makes the block stale.
    const uint64_t changes = indexCursor_.window()->changeCount();
    if (!indexCursor_.seek(begin, 0) || !indexCursor_.read(block_.get(), end - begin, 0))
        return false;
    blockBegin_ = begin;
    blockEnd_ = end;
    blockFirst_ = bank_->firstIndexOffset;
    blockLast_ = bank_->lastIndexOffset;
    blockChanges_ = changes;
    return true;
}

const Frame* FrameReader::loadEntry(Ahead ahead) {
    ++loads_;
    // The entry is decoded beside the current frame, which stays as it is when the entry cannot be used.
    FrameHeader entry;
    const uint8_t* bytes = blockEntry(offset_);
    // Only a step fills the block; a jump uses it when it already holds the entry and otherwise
    // reads that entry alone.
    if (bytes == nullptr && ahead != Ahead::none && fillBlock(ahead))
        bytes = blockEntry(offset_);
    bool read = bytes != nullptr;
    if (read) {
        entry.decode(bytes);
    } else {
        // A failed seek throws and leaves the current frame alone, whereas a failed read or an
        // invalid entry counts as index damage below.
        if (!indexCursor_.seek(offset_, 0))
            fail("Vorel::FrameReader::reload");
        read = entry.read(indexCursor_);
    }
    if (read && entry.isValid()) {
        // From the bytes again rather than a copy of the entry just written byte by byte.
        if (bytes != nullptr)
            current_.decode(bytes);
        else
            static_cast<FrameHeader&>(current_) = entry;
        // The index entry brings only header fields, so extension, data pointer and fingerprint of
        // the previous frame must go.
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

const Frame* FrameReader::moveToOffset(uint32_t offset, Ahead ahead) {
    const uint32_t oldOffset = offset_;
    const bool oldStanding = standing_;
    offset_ = offset;
    try {
        // A step has just checked the bank; every other move checks it here.
        return ahead == Ahead::none ? reload() : loadEntry(ahead);
    } catch (...) {
        // loadEntry() throws on a failed seek before it changes current_, so offset and standing
        // flag are enough to bring the old position back.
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
    // A last offset below one entry throws, while an empty bank further into the index, such as
    // first and last both 64, gives null.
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
    // The next entry must fit completely before the end: with last at 160, a reader at 96 moves
    // on, since 96 + 64 = 160, and one at 128 gets null.
    if (uint64_t(offset_) + 2 * entrySize > bank_->lastIndexOffset)
        return nullptr;
    return moveToOffset(offset_ + entrySize, Ahead::forward);
}

const Frame* FrameReader::moveToPrev() {
    checkBank();
    if (!standing_)
        return nullptr;
    if (offset_ < uint64_t(bank_->firstIndexOffset) + entrySize)
        return nullptr;
    return moveToOffset(offset_ - entrySize, Ahead::backward);
}

const Frame* FrameReader::standOn(int64_t record) {
    // Record numbers count from the start of the index file, not from the bank's first entry. For
    // offsets 64 to 160 findSpot() therefore searches records 2 to 4.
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
    // A failed open leaves dataOpen_ false, so the next readData() tries again.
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
    // The size from the index is compared before any data is read, so a caller can see
    // lastReadOversized() and come back with a larger buffer.
    if (buffer != nullptr && current_.size > bufferSize) {
        // The frame is sound; the caller's buffer is too small for it.
        oversized_ = true;
        current_.dataBad = true;
        current_.data = buffer;
        return false;
    }
    backup_ = current_;
    // The data record is read into a separate frame and must match the header from the index
    // before it replaces the current one; a record belonging to another frame is treated as
    // damage.
    Frame record;
    if (dataCursor_.seek(current_.dataPosition, 0) && record.readRecord(dataCursor_, buffer, bufferSize) &&
        record.equals(current_)) {
        current_ = record;
        current_.indexBad = false;
        current_.dataBad = false;
        return true;
    }
    // The bank is checked again so that the damage mark rests on its state after the read, not on
    // the check made at the start.
    checkBank();
    markBankDamaged(Bank::DATA_DAMAGED, "FrameReader::readData");
    current_ = backup_;
    current_.dataBad = true;
    current_.data = buffer;
    return false;
}

bool FrameReader::entriesBeforeFirst(const std::function<void(const FrameHeader&)>& take) {
    checkBank();
    // The end is rounded down to whole entries: a first index of 96 with a window of 80 bytes
    // gives 64, two entries. Blocks of 4096 bytes hold exactly 128 entries, so none is split
    // between two reads.
    const uint32_t end = std::min(bank_->firstIndexOffset, indexCursor_.size()) / entrySize * entrySize;
    uint8_t block[blockSize];
    for (uint32_t at = 0; at < end; at += blockSize) {
        const uint32_t n = std::min(blockSize, end - at);
        // A failure in a later block returns false although take has already received the entries
        // of the earlier ones.
        if (!indexCursor_.seek(at, 0) || !indexCursor_.read(block, n, 0))
            return false;
        for (uint32_t e = 0; e + entrySize <= n; e += entrySize) {
            FrameHeader entry;
            entry.decode(block + e);
            if (entry.isValid())
                take(entry);
        }
    }
    return true;
}

void FrameReader::savePosition() {
    // There is one saved position, so a second save replaces the first. It is a plain offset and
    // has meaning only for the bank it was taken on.
    savedOffset_ = offset_;
    savedStanding_ = standing_;
}

void FrameReader::restorePosition() {
    if (!savedStanding_) {
        ++loads_;
        standing_ = false;
        return;
    }
    // The entry is loaded afresh from the index, so data read earlier for that frame is no longer
    // attached and needs another readData().
    moveToOffset(savedOffset_);
}

} // namespace Vorel
