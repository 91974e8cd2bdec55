/*
 * Keeps one slot's bookkeeping and moves it to and from its fixed 64-byte form. A slot starts in
 * init with both clip offsets at the segment start and used at 0, so isValid rejects it until used
 * is set. serialize and deserialize must name the same fields in the same order, while write and
 * read pass the record through RecordCodec.
 */
#include "storage/records/ClipIndexSlot.h"

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"
#include "storage/records/BankType.h"
#include "storage/records/RecordCodec.h"

namespace Vorel {

using namespace RecordCodec;

void ClipIndexSlot::init(uint16_t number, uint32_t firstOffset, uint32_t segment) {
    slotNumber = number;
    used = 0;
    kind = 0;
    frameBankNumber = 0;
    range = TimeRange();
    firstClipOffset = firstOffset;
    nextClipOffset = firstOffset;
    segmentSize = segment;
    lastChannel = 0;
    dirty = false;
}

// Ties the slot to its place: slot 3 with segments of 1280 bytes must start at 3840, and its next
// offset must lie below 5120. A next offset equal to the segment end is refused.
bool ClipIndexSlot::isValid(uint16_t number, uint32_t segment) const {
    // 64-bit arithmetic: a slot read from disk must not pass by wrapping.
    return used != 0 && slotNumber == number && segmentSize == segment &&
           uint64_t(firstClipOffset) == uint64_t(number) * segment &&
           uint64_t(nextClipOffset) < uint64_t(firstClipOffset) + segment && isFrameBankType(kind);
}

void ClipIndexSlot::serialize(Stream& s) const {
    putU16(s, slotNumber);
    putU8(s, used);
    putU8(s, kind);
    putU16(s, frameBankNumber);
    range.begin.write(s);
    range.end.write(s);
    putU32(s, firstClipOffset);
    putU32(s, nextClipOffset);
    putU32(s, segmentSize);
    putU8(s, lastChannel);
    // Padding that brings the 43 bytes of fields to recordSize; a new field must take its bytes
    // from here and from the skip in deserialize. dirty is memory state and is not stored.
    s.writeZeros(21);
}

void ClipIndexSlot::deserialize(Stream& s) {
    slotNumber = getU16(s);
    used = getU8(s);
    kind = getU8(s);
    frameBankNumber = getU16(s);
    range.begin.read(s);
    range.end.read(s);
    firstClipOffset = getU32(s);
    nextClipOffset = getU32(s);
    segmentSize = getU32(s);
    lastChannel = getU8(s);
    s.skip(21);
}

bool ClipIndexSlot::write(PFileCursor& cursor, uint32_t flags) const {
    return RecordCodec::writeRecord(*this, cursor, flags);
}

bool ClipIndexSlot::read(PFileCursor& cursor) {
    return RecordCodec::readRecord(*this, cursor);
}

} // namespace Vorel
