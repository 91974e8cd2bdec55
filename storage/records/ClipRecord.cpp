/*
 * Resets, stores and orders clip records. Both directions of the codec share one layout of 28
 * field bytes and 100 padding bytes, and bad stays in memory only.
 */
#include "storage/records/ClipRecord.h"

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"
#include "storage/records/RecordCodec.h"

namespace Vorel {

using namespace RecordCodec;

// kind, frameBankNumber and bad keep their old values.
void ClipRecord::clear() {
    range = TimeRange();
    channel = 255;
}

void ClipRecord::serialize(Stream& s) const {
    range.begin.write(s);
    range.end.write(s);
    putU8(s, channel);
    putU8(s, kind);
    putU16(s, frameBankNumber);
    s.writeZeros(100);
}

void ClipRecord::deserialize(Stream& s) {
    range.begin.read(s);
    range.end.read(s);
    channel = getU8(s);
    kind = getU8(s);
    frameBankNumber = getU16(s);
    s.skip(100);
}

bool ClipRecord::write(PFileCursor& cursor, uint32_t flags) const {
    return RecordCodec::writeRecord(*this, cursor, flags);
}

bool ClipRecord::read(PFileCursor& cursor) {
    return RecordCodec::readRecord(*this, cursor);
}

// Strictly less, as std::sort requires: two clips with the same begin compare false both ways, so
// their relative order is not fixed by this function.
bool compareClipBegin(const ClipRecord& a, const ClipRecord& b) {
    return a.range.begin < b.range.begin;
}

} // namespace Vorel
