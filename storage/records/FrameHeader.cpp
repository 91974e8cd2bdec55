/*
 * Compares and transfers frame headers. Writing through serialize uses encode and reading through
 * a cursor uses decode, but deserialize spells out the same layout field by field, so a change of
 * layout must reach all three.
 */
#include "storage/records/FrameHeader.h"

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"
#include "storage/records/BankType.h"
#include "storage/records/RecordCodec.h"

#include <cstring>

namespace Vorel {

using namespace RecordCodec;

void FrameHeader::clearHeader() {
    *this = FrameHeader{};
}

// The padding bytes take no part, so a stored header with other values there still matches.
bool FrameHeader::equals(const FrameHeader& o) const {
    return type == o.type && channel == o.channel && time == o.time && dataPosition == o.dataPosition &&
           audioChannel == o.audioChannel && size == o.size && flags == o.flags && keyId == o.keyId &&
           carried == o.carried;
}

void FrameHeader::serialize(Stream& s) const {
    uint8_t bytes[recordSize];
    encode(bytes);
    s.write(bytes, recordSize);
}

void FrameHeader::deserialize(Stream& s) {
    type = getU8(s);
    channel = getU8(s);
    time.read(s);
    dataPosition = getU32(s);
    audioChannel = getU8(s);
    size = getU32(s);
    flags = getU8(s);
    keyId = getU32(s);
    carried = getU8(s);
    // The fields end at byte 28; the three bytes after it fill up the 32.
    s.skip(3);
}

bool FrameHeader::write(PFileCursor& cursor, uint32_t writeFlags) const {
    return RecordCodec::writeRecord(*this, cursor, writeFlags);
}

bool FrameHeader::read(PFileCursor& cursor) {
    // Decoding waits until all 32 bytes have arrived, so a failed read leaves the header as it
    // was.
    uint8_t bytes[recordSize];
    if (!cursor.read(bytes, sizeof bytes, 0))
        return false;
    decode(bytes);
    return true;
}

} // namespace Vorel
