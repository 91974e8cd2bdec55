/*
 * Fills event-log records and converts them to and from 64 stored bytes. The text has 33 bytes in
 * memory but 32 on disk, so setText and deserialize each make sure of the final zero.
 */
#include "storage/records/EventLogRecord.h"

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"
#include "storage/records/RecordCodec.h"

#include <cstring>

namespace Vorel {

using namespace RecordCodec;

void EventLogRecord::clear() {
    byte0 = 0;
    byte1 = 0;
    time = Spot();
    word1 = 0;
    word2 = 0;
}

// Null gives an empty text, and a text of 40 characters keeps its first 32. The buffer is zeroed
// first, which clears leftovers of a longer text and keeps the last byte 0, so txt must not point
// into this record's own text.
void EventLogRecord::setText(const char* txt) {
    std::memset(text, 0, sizeof text);
    if (txt)
        std::memcpy(text, txt, strnlen(txt, textLength));
}

void EventLogRecord::assign(uint8_t b0, uint8_t b1, const Spot& t, uint32_t w1, uint32_t w2,
                            const char* txt) {
    byte0 = b0;
    byte1 = b1;
    time = t;
    word1 = w1;
    word2 = w2;
    setText(txt);
}

void EventLogRecord::serialize(Stream& s) const {
    putU8(s, byte0);
    putU8(s, byte1);
    time.write(s);
    putU32(s, word1);
    putU32(s, word2);
    s.write(text, textLength);
    s.writeZeros(10);
}

void EventLogRecord::deserialize(Stream& s) {
    byte0 = getU8(s);
    byte1 = getU8(s);
    time.read(s);
    word1 = getU32(s);
    word2 = getU32(s);
    s.read(text, textLength);
    // A stored text may fill all 32 bytes and then brings no terminator of its own.
    text[textLength] = '\0';
    s.skip(10);
}

bool EventLogRecord::write(PFileCursor& cursor, uint32_t flags) const {
    return RecordCodec::writeRecord(*this, cursor, flags);
}

bool EventLogRecord::read(PFileCursor& cursor) {
    return RecordCodec::readRecord(*this, cursor);
}

} // namespace Vorel
