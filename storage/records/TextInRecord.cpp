/*
 * Encodes and decodes text-in records: a fixed header, optionally followed by its text. The header
 * passes through serialize() and deserialize(), which must keep the same field order; the index
 * entry is that header alone. The full-record methods check length before they move any text.
 */
#include "storage/records/TextInRecord.h"

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"
#include "storage/records/RecordCodec.h"

namespace Vorel {

using namespace RecordCodec;

void TextInRecord::clearHeader() {
    carried0 = 255;
    carried1 = 0;
    carried2 = 0;
    time = Spot();
    dataPosition = 0;
    length = 0;
    channelMask = 0;
}

void TextInRecord::clear() {
    *this = TextInRecord{};
}

// The fields take 3 + 12 + 4 + 4 + 4 bytes, and 5 zeros fill the header up to 32.
void TextInRecord::serialize(Stream& s) const {
    putU8(s, carried0);
    putU8(s, carried1);
    putU8(s, carried2);
    time.write(s);
    putU32(s, dataPosition);
    putU32(s, length);
    putU32(s, channelMask);
    s.writeZeros(5);
}

void TextInRecord::deserialize(Stream& s) {
    carried0 = getU8(s);
    carried1 = getU8(s);
    carried2 = getU8(s);
    time.read(s);
    dataPosition = getU32(s);
    length = getU32(s);
    channelMask = getU32(s);
    s.skip(5);
}

bool TextInRecord::writeHeader(PFileCursor& cursor, uint32_t flags) const {
    // The size is given explicitly because this type has no recordSize; having no encode(), it
    // goes through serialize().
    return RecordCodec::writeRecord<TextInRecord, headerSize>(*this, cursor, flags);
}

bool TextInRecord::readHeader(PFileCursor& cursor) {
    return RecordCodec::readRecord<TextInRecord, headerSize>(*this, cursor);
}

bool TextInRecord::readIndexEntry(PFileCursor& cursor) {
    text = nullptr;
    return readHeader(cursor);
}

bool TextInRecord::writeRecord(PFileCursor& cursor, uint32_t flags) const {
    // Checked before the header goes out, so a refused record writes nothing.
    if (length > maxTextLength || (length > 0 && text == nullptr)) {
        cursor.setLastError(PFileCursor::ErrIo);
        return false;
    }
    if (!writeHeader(cursor, flags))
        return false;
    return length == 0 || cursor.write(text, length, flags);
}

bool TextInRecord::readRecord(PFileCursor& cursor, uint8_t* buffer, uint32_t bufferSize) {
    text = nullptr;
    if (!readHeader(cursor))
        return false;
    // The header fields are already replaced here. A length of 300 is refused for a 256-byte
    // buffer but skipped over when there is no buffer.
    if (length > maxTextLength || (buffer && length > bufferSize)) {
        cursor.setLastError(PFileCursor::ErrIo);
        return false;
    }
    if (!buffer)
        return skipBytes(cursor, length);
    text = buffer;
    return length == 0 || cursor.read(buffer, length, 0);
}

} // namespace Vorel
