/*
 * Presents the frames of a pre-event bank as one sequence numbered from 0, although they lie in
 * separate runs of index entries. Hanging on a bank loads its segment table and checks it against
 * the bank's index range. A move then picks a logical number, offsetOf turns it into an index
 * offset, and the base class's moveToOffset goes there. frameNo_ holds the logical position and
 * counts only while standing_ is true. The four moves and findSpot call checkBank first, because
 * the table must match the bank before a number is turned into an offset.
 */
#include "storage/banks/FrameReaderForPreEvent.h"

#include "foundation/Exception.h"
#include "storage/model/Bank.h"
#include "storage/records/SpotSearch.h"

namespace Vorel {

namespace {
constexpr uint32_t entrySize = 32;

[[noreturn]] void failCheck() {
    throw Exception("BankReader::checkBank()", 0, __FILE__, __LINE__);
}
} // namespace

FrameReaderForPreEvent::LoadResult FrameReaderForPreEvent::loadSegments() {
    // Both counts are zero until the whole table has passed, so after a failed load offsetOf and
    // segmentOf find no frames instead of using half-checked entries.
    segmentCount_ = 0;
    frameCount_ = 0;
    loadedLastIndexOffset_ = bank_->lastIndexOffset;
    const uint32_t count = bank_->segmentCount;
    // Tested before the read because segments_ is a fixed array of maxSegments entries.
    if (count > PreEventSegment::maxSegments)
        return LoadResult::unsound;
    if (!readPreEventSegments(bank_, segments_, count))
        return LoadResult::unreadable;
    const uint32_t lo = bank_->firstIndexOffset;
    const uint32_t hi = bank_->lastIndexOffset;
    uint64_t frames = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PreEventSegment& s = segments_[i];
        // A segment must lie inside the bank's entries; anything else would read other banks' frames.
        if (s.first % entrySize != 0 || s.last % entrySize != 0 || s.first > s.last || s.first < lo ||
            uint64_t(s.last) + entrySize > hi)
            return LoadResult::unsound;
        // Both ends are inclusive: first 64 and last 160 give (160 - 64) / 32 + 1 = 4 frames.
        frames += s.frameCount();
    }
    // The segments hold the bank's frames: more than its entries means a count or table that is damaged,
    // and a walk over it would hand out entries over and over.
    if (frames > (hi - lo) / entrySize)
        return LoadResult::unsound;
    segmentCount_ = count;
    frameCount_ = frames;
    return LoadResult::ok;
}

bool FrameReaderForPreEvent::hangOn(Bank* bank) {
    if (!BankReader::hangOn(bank))
        return false;
    if (!isPreEventType(bank->type))
        failHangOn("Vorel::FrameReader::hangOn");
    // The table is measured against the bank's index offsets, so these are tested before it is
    // read.
    const LoadResult loaded = indexOffsetsSound() ? loadSegments() : LoadResult::unsound;
    if (loaded == LoadResult::ok)
        return true;
    // A table that cannot be read (a Reelcast image has none) says nothing about the bank; one that does
    // not fit the bank's entries is damage.
    if (loaded == LoadResult::unsound)
        markBankDamaged(Bank::INDEX_DAMAGED, "FrameReaderForPreEvent::hangOn");
    // The base class has already hung on by now, so it is undone before false is returned.
    hangOff();
    return false;
}

bool FrameReaderForPreEvent::hangOn(Bank* bank, bool fromFirst) {
    if (!hangOn(bank))
        return false;
    ++loads_;
    standing_ = false;
    oversized_ = false;
    current_.clear();
    backup_.clear();
    frameNo_ = 0;
    offset_ = offsetOf(0);
    // A bank without frames still hangs on. The result of the move is not looked at either, so
    // true means the bank is attached, not that a frame was read.
    if (frameCount_ > 0) {
        if (fromFirst)
            moveToFirst();
        else
            moveToLast();
    }
    return true;
}

void FrameReaderForPreEvent::hangOff() {
    segmentCount_ = 0;
    frameCount_ = 0;
    frameNo_ = 0;
    FrameReader::hangOff();
}

void FrameReaderForPreEvent::checkBank() {
    if (bank_ == nullptr)
        failCheck();
    // A changed lastIndexOffset means the bank's entries changed since the table was loaded, so
    // the table is read again before it is used.
    if (bank_->lastIndexOffset != loadedLastIndexOffset_) {
        if (loadSegments() != LoadResult::ok)
            failCheck();
        // A position still inside the new count is kept. With frameNo_ 120 and a new count of 100
        // it is dropped, and the next moveToNext starts at the first frame.
        if (frameNo_ >= frameCount_) {
            standing_ = false;
            ++loads_;
        }
    }
    BankReader::checkBank();
}

// Adds up segment sizes until the running total covers n, then counts back from that segment's
// last entry. With segments 64..160 (4 frames) and 320..352 (2 frames), n = 4 stops at a total of
// 6 and gives 352 - (6 - 4 - 1) * 32 = 320.
uint32_t FrameReaderForPreEvent::offsetOf(uint64_t n) const {
    uint64_t running = 0;
    for (uint32_t s = 0; s < segmentCount_; ++s) {
        running += segments_[s].frameCount();
        if (running >= n + 1)
            return uint32_t(segments_[s].last - (running - n - 1) * entrySize);
    }
    return bank_ != nullptr ? bank_->lastIndexOffset : 0;
}

uint32_t FrameReaderForPreEvent::segmentOf(uint64_t n) const {
    uint64_t running = 0;
    for (uint32_t s = 0; s < segmentCount_; ++s) {
        running += segments_[s].frameCount();
        if (running >= n + 1)
            return s;
    }
    return segmentCount_;
}

// frameNo_ is set before the read; if moveToOffset throws, the old number is put back so that
// number and position do not part. A null return without a throw leaves frameNo_ at n.
const Frame* FrameReaderForPreEvent::moveToFrame(uint64_t n, Ahead ahead) {
    const uint64_t oldFrame = frameNo_;
    frameNo_ = n;
    try {
        return moveToOffset(offsetOf(n), ahead);
    } catch (...) {
        frameNo_ = oldFrame;
        throw;
    }
}

// Makes no checkBank call and no range test: n must lie in 0 .. frameCount_ - 1, as the bounds
// findSpot passes to its search do.
const Frame* FrameReaderForPreEvent::standOn(int64_t n) {
    return moveToFrame(uint64_t(n));
}

const Frame* FrameReaderForPreEvent::moveToFirst() {
    checkBank();
    if (frameCount_ == 0)
        return nullptr;
    return moveToFrame(0);
}

const Frame* FrameReaderForPreEvent::moveToLast() {
    checkBank();
    // Without this test frameCount_ - 1 would wrap to a huge unsigned number.
    if (frameCount_ == 0)
        return nullptr;
    return moveToFrame(frameCount_ - 1);
}

const Frame* FrameReaderForPreEvent::moveToNext() {
    checkBank();
    if (!standing_)
        return moveToFirst();
    // At the last frame the reader stays where it is and returns null.
    if (frameNo_ + 1 >= frameCount_)
        return nullptr;
    return moveToFrame(frameNo_ + 1, Ahead::forward);
}

const Frame* FrameReaderForPreEvent::moveToPrev() {
    checkBank();
    if (!standing_ || frameNo_ == 0)
        return nullptr;
    return moveToFrame(frameNo_ - 1, Ahead::backward);
}

const Frame* FrameReaderForPreEvent::findSpot(const Spot& spot, bool forward) {
    checkBank();
    if (bank_->lastIndexOffset < entrySize)
        failCheck();
    if (frameCount_ == 0)
        return nullptr;
    const bool damaged = (bank_->flags & Bank::INDEX_DAMAGED) != 0;
    // The search runs over logical frame numbers, not offsets, because the entries between two
    // segments do not belong to the sequence.
    return searchSpot<FrameReaderForPreEvent, const Frame*>(*this, spot, forward, damaged, 0,
                                                            int64_t(frameCount_) - 1);
}

void FrameReaderForPreEvent::savePosition() {
    // The logical number is saved, not the offset, so a restore looks it up in the table loaded at
    // that time.
    savedFrameNo_ = frameNo_;
    savedStanding_ = standing_;
}

void FrameReaderForPreEvent::restorePosition() {
    // If nothing was stood on at the save, or the table has since shrunk below the saved number,
    // the reader ends up without a position.
    if (!savedStanding_ || savedFrameNo_ >= frameCount_) {
        ++loads_;
        standing_ = false;
        return;
    }
    moveToFrame(savedFrameNo_);
}

} // namespace Vorel
