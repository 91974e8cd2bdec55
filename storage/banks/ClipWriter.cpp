/*
 * Appends clips to a bank whose data file is cut into equal segments, one for each slot of the
 * index file. hangOnPartition() rebuilds the slot table in memory; writeClip() then picks a slot
 * through chooseSlot(), adds the clip to its segment and updates slot and bank. A newly taken slot
 * is written through at once, while the growth of a slot in use stays in memory, marked dirty,
 * until flush().
 */
#include "storage/banks/ClipWriter.h"

#include <algorithm>

#include "storage/model/Bank.h"
#include "storage/model/Storage.h"

namespace Vorel {

namespace {
constexpr uint32_t clipSize = ClipRecord::recordSize;
constexpr uint32_t slotSize = ClipIndexSlot::recordSize;
} // namespace

bool ClipWriter::openFiles(Bank* bank) {
    if (!bank->openIndexFile(BankType::CLIP, indexCursor_, 11))
        return false;
    if (!bank->openDataFile(BankType::CLIP, dataCursor_, 10)) {
        indexCursor_.close();
        return false;
    }
    return true;
}

void ClipWriter::closeFiles() {
    dataCursor_.close();
    indexCursor_.close();
}

bool ClipWriter::hangOnPartition(Partition* partition, Bank* bank) {
    if (!BankWriter::hangOnPartition(partition, bank))
        return false;
    const uint32_t segment = dataSegmentSize_;
    capacity_ = segment == 0 ? 0 : std::min<uint32_t>(dataFileSize_ / segment, maxSlots);
    for (uint32_t i = 0; i < capacity_; ++i)
        slots_[i].init(uint16_t(i), i * segment, segment);
    lastSlotOfKind_.fill(-1);
    slotCount_ = 0;
    dirty_ = false;
    if (bank->type == Bank::FREE)
        return true;

    const uint32_t used = bank->lastIndexOffset / slotSize;
    // The zero test comes first because the segment size is a divisor further on. Index end and
    // data end must give the same slot count: with two slots in use, dataOffset has to be exactly
    // two segments.
    bool ok = segment != 0 && bank->lastIndexOffset % slotSize == 0 && bank->dataOffset % segment == 0 &&
              bank->dataOffset / segment == used && used <= capacity_;
    for (uint32_t i = 0; ok && i < used; ++i) {
        if (!indexCursor_.seek(i * slotSize, 0) || !slots_[i].read(indexCursor_)) {
            // Only an unreadable slot marks the bank damaged and rewrites its record; a slot that
            // reads well but fails the checks below just hangs the writer off.
            bank->markDamaged(Bank::INDEX_DAMAGED, "ClipWriter::hangOnPartition");
            rewriteBankRecord();
            ok = false;
            break;
        }
        // A stored slot holds at least one clip, and its fill position lies a whole number of
        // clips past its start.
        ok = slots_[i].isValid(uint16_t(i), segment) &&
             slots_[i].nextClipOffset >= uint64_t(slots_[i].firstClipOffset) + clipSize &&
             (slots_[i].nextClipOffset - slots_[i].firstClipOffset) % clipSize == 0;
    }
    if (!ok) {
        hangOff();
        return false;
    }
    slotCount_ = used;
    return true;
}

bool ClipWriter::slotHasRoom(const ClipIndexSlot& slot) const {
    // The sums are 64-bit so that offsets near the 32-bit limit cannot wrap. If clips took 100
    // bytes, a 1000-byte segment at 2000 would still have room at fill position 2900, since 3000
    // >= 3000, but not at 2901.
    return uint64_t(slot.firstClipOffset) + slot.segmentSize >= uint64_t(slot.nextClipOffset) + clipSize;
}

int ClipWriter::chooseSlot(const ClipRecord& clip) const {
    const int nextFree = slotCount_ < capacity_ ? int(slotCount_) : -1;
    if (clip.kind < lastSlotOfKind_.size()) {
        const int remembered = lastSlotOfKind_[clip.kind];
        if (remembered >= 0 && slots_[remembered].used &&
            slots_[remembered].frameBankNumber == clip.frameBankNumber)
            return slotHasRoom(slots_[remembered]) ? remembered : nextFree;
    }
    for (uint32_t i = 0; i < slotCount_; ++i) {
        if (slots_[i].used && slots_[i].frameBankNumber == clip.frameBankNumber)
            return slotHasRoom(slots_[i]) ? int(i) : nextFree;
    }
    return nextFree;
}

bool ClipWriter::writeClip(const ClipRecord& clip) {
    if (!hungOn_ || !isFrameBankType(clip.kind) || (clip.channel >= maxCameras && clip.channel != 255))
        return false;
    const int chosen = chooseSlot(clip);
    if (chosen < 0)
        return false;
    ClipIndexSlot& slot = slots_[chosen];
    const bool newSlot = !slot.used;
    // A clip the slot already holds is passed over. A fresh slot has no end yet, and an invalid end would
    // compare later than every clip, so the test applies only to a slot in use.
    if (!newSlot && slot.range.end.isValid() &&
        (clip.range.end < slot.range.end ||
         (clip.range.end == slot.range.end && clip.channel == slot.lastChannel)))
        return true;

    // The clip goes to the data file before the slot changes, so a failed write leaves the slot's
    // fill position and range as they were.
    if (!dataCursor_.seek(slot.nextClipOffset, 0) || !clip.write(dataCursor_))
        return false;
    slot.nextClipOffset += clipSize;
    slot.range.end = clip.range.end;
    slot.lastChannel = clip.channel;
    slot.dirty = true;
    dirty_ = true;
    if (newSlot) {
        slot.range.begin = clip.range.begin;
        slot.frameBankNumber = clip.frameBankNumber;
        slot.kind = clip.kind;
        slot.used = 1;
        if (!indexCursor_.seek(uint32_t(chosen) * slotSize, 0) || !slot.write(indexCursor_))
            return false;
        slot.dirty = false;
    }
    if (clip.range.begin < slot.range.begin)
        slot.range.begin = clip.range.begin;

    if (bankIsFree())
        takeFirstRecord(clip.range.begin);
    if (clip.range.begin < bank_->begin)
        bank_->begin = clip.range.begin;
    if (newSlot) {
        // Both ends advance by one unit together, which keeps the equality hangOnPartition()
        // tests: taking the third slot moves the index end from two to three slot records and the
        // data end from two to three segments.
        bank_->setEnd(clip.range.end, bank_->lastIndexOffset + slotSize,
                      bank_->dataOffset + dataSegmentSize_);
        ++slotCount_;
        if (!flush(true))
            return false;
    } else {
        bank_->end = clip.range.end;
    }
    lastSlotOfKind_[clip.kind] = chosen;
    return true;
}

bool ClipWriter::flush(bool rewriteRecord) {
    if (!hungOn_)
        return false;
    if (!dirty_)
        return true;
    for (uint32_t i = 0; i < slotCount_; ++i) {
        if (!slots_[i].dirty)
            continue;
        if (!indexCursor_.seek(i * slotSize, 0) || !slots_[i].write(indexCursor_))
            return false;
        slots_[i].dirty = false;
    }
    // Data is flushed before the index, and the bank record comes last, so each level is written
    // after what it refers to. dirty_ falls only at the end, which lets a later call retry a
    // failed flush.
    if (!dataCursor_.flush() || !indexCursor_.flush())
        return false;
    if (rewriteRecord && !rewriteBankRecord())
        return false;
    dirty_ = false;
    return true;
}

} // namespace Vorel
