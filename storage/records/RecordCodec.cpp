/*
 * Skips bytes at a cursor, with a separate path for a skip that ends exactly at the window's end.
 */
#include "storage/records/RecordCodec.h"

namespace Vorel::RecordCodec {

bool skipBytes(PFileCursor& cursor, uint64_t n) {
    if (n == 0)
        return true;
    // Added in 64 bits, since a 32-bit position plus n could pass the 32-bit range.
    const uint64_t target = uint64_t(cursor.position()) + n;
    if (!cursor.isOpen() || target > cursor.size()) {
        cursor.setLastError(PFileCursor::ErrIo);
        return false;
    }
    if (target < cursor.size()) {
        if (cursor.seek(uint32_t(n), PFileCursor::Forward))
            return true;
        cursor.setLastError(PFileCursor::ErrIo);
        return false;
    }
    // Seeking cannot reach the window's end itself: stop one byte short and read the last byte.
    const uint32_t start = cursor.position();
    // From position 90 in a 100-byte window, n = 10 seeks 9 to 99 and reads one byte to reach 100;
    // n = 1 needs no seek.
    if (n > 1 && !cursor.seek(uint32_t(n - 1), PFileCursor::Forward)) {
        cursor.setLastError(PFileCursor::ErrIo);
        return false;
    }
    uint8_t last = 0;
    if (cursor.read(&last, 1, 0))
        return true;
    cursor.seek(start, PFileCursor::FromStart);
    cursor.setLastError(PFileCursor::ErrIo);
    return false;
}

} // namespace Vorel::RecordCodec
