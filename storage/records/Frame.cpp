/*
 * Stores and loads whole frames as header, extension for non-audio frames, data and optional
 * fingerprint, in that order. The header decides the rest: type tells whether the extension
 * exists, size gives the data length and a flag announces the fingerprint. storedSize, writeRecord
 * and readRecord each walk this layout and must change together. The frame only borrows its data,
 * so the caller's buffer must outlive its use.
 */
#include "storage/records/Frame.h"

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"
#include "storage/records/RecordCodec.h"

#include <cstring>

namespace Vorel {

using namespace RecordCodec;

void Frame::clear() {
    *this = Frame{};
}

void Frame::clearExtension() {
    extWord1 = 0;
    extWord2 = 0;
    std::memset(extText, 0, sizeof extText);
}

void Frame::setExtText(const char* text) {
    std::memset(extText, 0, sizeof extText);
    if (text)
        std::memcpy(extText, text, strnlen(text, extTextLength));
}

// Only the pointer to the data is copied, so both frames then depend on the same buffer.
void Frame::assign(const Frame& other) {
    if (this == &other)
        return;
    static_cast<FrameHeader&>(*this) = other;
    extWord1 = other.extWord1;
    extWord2 = other.extWord2;
    char text[sizeof extText];
    std::memcpy(text, other.extText, sizeof text);
    text[extTextLength] = '\0';
    setExtText(text);
    data = other.data;
    fingerprint = other.fingerprint;
    indexBad = other.indexBad;
    dataBad = other.dataBad;
}

// A picture of 100 bytes with a fingerprint takes 32 + 100 + 35 + 32 = 199 bytes, and audio of the
// same kind 164. The sum is 64-bit because size alone can come close to the 32-bit limit.
uint64_t Frame::storedSize() const {
    uint64_t n = recordSize + uint64_t(size);
    if (!isAudio())
        n += extensionSize;
    if (hasFingerprint())
        n += FrameFingerprint::recordSize;
    return n;
}

// out needs room for maxHeadSize, 67 bytes, unless the frame is known to be audio, which fills
// only 32.
uint32_t Frame::encodeHead(uint8_t* out) const {
    encode(out);
    if (isAudio())
        return recordSize;
    encodeExtension(out + recordSize);
    return maxHeadSize;
}

// The two words are copied in the host's byte order, and the text goes out without its terminator:
// 2 + 2 + 31 bytes.
void Frame::encodeExtension(uint8_t* out) const {
    std::memcpy(out, &extWord1, 2);
    std::memcpy(out + 2, &extWord2, 2);
    std::memcpy(out + 4, extText, extTextLength);
}

void Frame::serializeExtension(Stream& s) const {
    uint8_t bytes[extensionSize];
    encodeExtension(bytes);
    s.write(bytes, extensionSize);
}

void Frame::deserializeExtension(Stream& s) {
    extWord1 = getU16(s);
    extWord2 = getU16(s);
    s.read(extText, extTextLength);
    extText[extTextLength] = '\0';
}

bool Frame::writeIndexEntry(PFileCursor& cursor, uint32_t flags) const {
    return write(cursor, flags);
}

// The clearing comes before the read, so a failed read leaves no extension or data of an earlier
// frame; the header fields do keep their old values then. indexBad and dataBad are not changed
// here.
bool Frame::readIndexEntry(PFileCursor& cursor) {
    clearExtension();
    data = nullptr;
    fingerprint.clear();
    return read(cursor);
}

bool Frame::writeRecord(PFileCursor& cursor, uint32_t flags) const {
    // Checked before the first write, so that a frame without its data puts no header on disk that
    // promises some.
    if (size > 0 && data == nullptr) {
        cursor.setLastError(PFileCursor::ErrIo);
        return false;
    }
    uint8_t head[maxHeadSize];
    const uint32_t headLength = encodeHead(head);
    // Up to three writes follow one another, so a failure in a later one can leave the record
    // incomplete at the cursor.
    if (!cursor.write(head, headLength, flags))
        return false;
    if (size > 0 && !cursor.write(data, size, flags))
        return false;
    if (hasFingerprint()) {
        uint8_t seal[FrameFingerprint::recordSize];
        fingerprint.toBytes(seal);
        if (!cursor.write(seal, sizeof seal, flags))
            return false;
    }
    return true;
}

bool Frame::readRecord(PFileCursor& cursor, uint8_t* buffer, uint32_t bufferSize) {
    // The result is kept aside so that the old extension, pointer and fingerprint are cleared on
    // failure too.
    const bool headOk = read(cursor);
    clearExtension();
    data = nullptr;
    fingerprint.clear();
    if (!headOk)
        return false;
    // size comes from the header just read, so it has to be checked against the buffer before any
    // data is read into it.
    if (buffer && bufferSize < size) {
        cursor.setLastError(PFileCursor::ErrIo);
        return false;
    }
    data = buffer;
    if (!isAudio()) {
        uint8_t ext[extensionSize];
        if (!cursor.read(ext, sizeof ext, 0))
            return false;
        MemoryStream s(ext, sizeof ext);
        deserializeExtension(s);
    }
    if (!buffer) {
        // 64-bit, since size plus the 32 fingerprint bytes may pass the 32-bit limit. The
        // extension has already been read by now and is not part of the skip.
        uint64_t skip = size;
        if (hasFingerprint())
            skip += FrameFingerprint::recordSize;
        return skipBytes(cursor, skip);
    }
    if (size > 0 && !cursor.read(buffer, size, 0))
        return false;
    if (hasFingerprint()) {
        uint8_t seal[FrameFingerprint::recordSize];
        if (!cursor.read(seal, sizeof seal, 0))
            return false;
        fingerprint.fromBytes(seal);
    }
    return true;
}

} // namespace Vorel
