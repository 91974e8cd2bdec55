/*
 * Converts the storage header between its fields and a packed 37-byte form, and moves that form
 * through a cursor. Both directions end by stepping over the tail, so the cursor stands 64 bytes
 * past its starting point afterwards.
 */
#include "storage/image/StorageHeader.h"

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"

#include <cstring>

namespace Vorel {

namespace {

constexpr uint32_t kTail = StorageHeader::kSize - StorageHeader::kFieldBytes;

// Moves the cursor over the tail; it may end exactly at the window's end.
bool skipTail(PFileCursor& cursor) {
    // In a 64-byte window the cursor stands at 37, and 37 + 27 equals the size: the seek goes to
    // 63 and the one-byte read to 64.
    if (uint64_t{cursor.position()} + kTail > cursor.size()) {
        cursor.setLastError(PFileCursor::ErrIo);
        return false;
    }
    if (uint64_t{cursor.position()} + kTail < cursor.size())
        return cursor.seek(kTail, PFileCursor::Forward);
    // A seek cannot reach the window's end itself: stop one byte short and read the last byte.
    uint8_t last = 0;
    return cursor.seek(kTail - 1, PFileCursor::Forward) && cursor.read(&last, 1);
}

} // namespace

void StorageHeader::clear() {
    // Four zero bytes are enough to make isValid fail.
    std::memset(magic, 0, 4);
    formatKind = 0;
    formatWord = 0;
    bankCount = 0;
    byte35 = 0;
    byte36 = 0;
}

void StorageHeader::setMagic() {
    std::memcpy(magic, kMagic, kMagicSize);
}

bool StorageHeader::isValid() const {
    // Compares 28 bytes: 27 characters and the terminating zero.
    return std::memcmp(magic, kMagic, kMagicSize) == 0;
}

void StorageHeader::decode(const uint8_t in[kFieldBytes]) {
    MemoryStream s(const_cast<uint8_t*>(in), kFieldBytes);
    s.read(magic, kMagicSize);
    // Packed without padding: formatKind is at 28, formatWord at 29, bankCount at 33.
    s.read(&formatKind, 1);
    s.read(&formatWord, 4);
    s.read(&bankCount, 2);
    s.read(&byte35, 1);
    s.read(&byte36, 1);
}

void StorageHeader::encode(uint8_t out[kFieldBytes]) const {
    MemoryStream s(out, kFieldBytes);
    s.write(magic, kMagicSize);
    s.write(&formatKind, 1);
    s.write(&formatWord, 4);
    s.write(&bankCount, 2);
    s.write(&byte35, 1);
    s.write(&byte36, 1);
}

bool StorageHeader::read(PFileCursor& cursor) {
    uint8_t buf[kFieldBytes];
    if (!cursor.read(buf, kFieldBytes) || !skipTail(cursor))
        return false;
    // Decoded only after the tail was passed, so a failed read leaves the fields as they were.
    decode(buf);
    return true;
}

bool StorageHeader::write(PFileCursor& cursor, uint32_t flags) const {
    uint8_t buf[kFieldBytes];
    encode(buf);
    return cursor.write(buf, kFieldBytes, flags) && skipTail(cursor);
}

} // namespace Vorel
