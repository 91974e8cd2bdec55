/*
 * Moves a bank between memory and its 64-byte record, and passes file opening and damage reports
 * on to the owning storage. The disk header of that storage decides which of two record layouts
 * applies and whether the type is normalised after reading. A bank without an owner can still be
 * encoded and decoded, but cannot open files.
 */
#include "storage/model/Bank.h"

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"
#include "storage/image/ZavroDisk.h"
#include "storage/model/Storage.h"
#include "storage/records/RecordCodec.h"

namespace Vorel {

using namespace RecordCodec;

void Bank::setEnd(const Spot& endSpot, uint32_t lastIndex, uint32_t dataEnd) {
    end = endSpot;
    lastIndexOffset = lastIndex;
    dataOffset = dataEnd;
}

void Bank::makeFree() {
    type = FREE;
    lastIndexOffset = 0;
    dataOffset = 0;
    firstIndexOffset = 0;
    segmentCount = 0;
    byte54 = 0;
    channelMask = 0;
}

// The links are reset without touching the neighbours, so the bank must have been removed from its
// list before this call.
void Bank::clear() {
    owner_ = nullptr;
    number_ = 0;
    type = FREE;
    flags = 0;
    lastIndexOffset = 0;
    dataOffset = 0;
    channelMask = 0;
    firstIndexOffset = 0;
    byte54 = 0;
    segmentCount = 0;
    writer = nullptr;
    links = {};
}

bool Bank::openInfoFile(uint8_t bankType, PFileCursor& cursor, uint32_t mode) {
    return owner_ && owner_->openInfoFile(bankType, cursor, number_, mode);
}

bool Bank::openIndexFile(uint8_t bankType, PFileCursor& cursor, uint32_t mode) {
    return owner_ && owner_->openIndexFile(bankType, cursor, number_, mode);
}

bool Bank::openDataFile(uint8_t bankType, PFileCursor& cursor, uint32_t mode) {
    return owner_ && owner_->openDataFile(bankType, cursor, number_, mode);
}

// The order and widths here are the disk format and must match deserialize. The fields end at
// offset 56, and the 8 zeros complete the 64 bytes.
void Bank::serialize(Stream& s) const {
    putU8(s, type);
    putU8(s, flags);
    begin.write(s);
    end.write(s);
    putU32(s, lastIndexOffset);
    putU32(s, dataOffset);
    partitionKey.write(s);
    putU32(s, channelMask);
    putU32(s, firstIndexOffset);
    putU8(s, byte54);
    putU8(s, segmentCount);
    s.writeZeros(8);
}

namespace {
// These fields sit at the same place in both layouts and take the first 50 bytes of the record.
void readCommonFields(Bank& b, Stream& s) {
    b.type = getU8(s);
    b.flags = getU8(s);
    b.begin.read(s);
    b.end.read(s);
    b.lastIndexOffset = getU32(s);
    b.dataOffset = getU32(s);
    b.partitionKey.read(s);
    b.channelMask = getU32(s);
}
} // namespace

void Bank::deserialize(Stream& s) {
    readCommonFields(*this, s);
    firstIndexOffset = getU32(s);
    byte54 = getU8(s);
    segmentCount = getU8(s);
    s.skip(8);
}

void Bank::deserializeOlder(Stream& s) {
    readCommonFields(*this, s);
    // Skipping 14 bytes after the common 50 consumes the whole record. The members that the older
    // layout lacks are set explicitly, since the object may hold values from earlier use.
    s.skip(14);
    firstIndexOffset = 0;
    byte54 = 0;
    segmentCount = 0;
}

bool Bank::write(PFileCursor& cursor, uint32_t writeFlags) const {
    uint8_t buf[recordSize];
    MemoryStream s(buf, sizeof buf);
    serialize(s);
    return cursor.write(buf, sizeof buf, writeFlags);
}

void Bank::decode(const uint8_t record[recordSize], uint32_t diskVersion) {
    MemoryStream s(const_cast<uint8_t*>(record), recordSize);
    if (diskVersion < currentLayoutVersion)
        deserializeOlder(s);
    else
        deserialize(s);
}

bool Bank::read(PFileCursor& cursor) {
    uint8_t buf[recordSize];
    if (!cursor.read(buf, sizeof buf, 0))
        return false;
    // Without an owner there is no disk header to ask, so the current layout is assumed.
    const uint32_t version = owner_ ? owner_->diskHeader().version : currentLayoutVersion;
    decode(buf, version);
    if (version >= currentLayoutVersion)
        normalizeRecTimeType();
    return true;
}

void Bank::normalizeRecTimeType() {
    if (!owner_)
        return;
    const unsigned slots = channelSlotsOfModel(owner_->diskHeader().modelCode);
    // With 16 slots the pre-event types run from PRE_EVENT to PRE_EVENT + 15, so the type at
    // PRE_EVENT + 16 is the recorded-time bank. Unknown models give 0 slots and keep the stored
    // type. The change is made in memory and is not written back here.
    if (slots != 0 && slots != maxCameras && type == slots + BankType::PRE_EVENT)
        type = BankType::REC_TIME;
}

void Bank::markDamaged(uint8_t bits, const char* source) {
    (void)source; // identifies the caller in traces only
    // Flags 0x02 with bits 0x06 still reports, because one bit is new; flags 0x06 with bits 0x04
    // returns here. Setting the flags before the notification lets the storage see the bank as
    // damaged.
    if ((flags & bits) == bits)
        return;
    flags |= bits;
    if (owner_)
        owner_->notifyDamaged(*this);
}

} // namespace Vorel
