/*
 * Reads and writes the table of segments in a pre-event bank's info file. A write replaces a
 * single entry in place, while a read takes the leading entries in one pass.
 */
#include "storage/banks/PreEventSegment.h"

#include <chrono>
#include <thread>

#include "storage/host/PFileCursor.h"
#include "storage/model/Bank.h"

namespace Vorel {

namespace {
constexpr uint32_t busyError = 5;
constexpr int busyRetries = 50; // 50 x 100 ms
} // namespace

bool PreEventSegment::write(Bank* bank, uint32_t index) const {
    if (bank == nullptr || index >= maxSegments)
        return false;
    PFileCursor cursor;
    for (int attempt = 0;; ++attempt) {
        if (bank->openInfoFile(bank->type, cursor, 10))
            break;
        // Only a busy file is tried again; other errors fail at once. Attempts 0 to 49 each sleep
        // 100 ms and attempt 50 gives up, about 5 seconds in total.
        if (cursor.lastError() != busyError || attempt >= busyRetries)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Entry 3 lies at 128 + 8 * 3 = 152.
    const bool written = cursor.seek(tableOffset + 8 * index, 0) && cursor.writeU32(first) &&
                         cursor.writeU32(last) && cursor.flush();
    const bool closed = cursor.close();
    return written && closed;
}

bool readPreEventSegments(Bank* bank, PreEventSegmentTable& table, uint32_t count) {
    if (bank == nullptr || count > PreEventSegment::maxSegments)
        return false;
    PFileCursor cursor;
    if (!bank->openInfoFile(bank->type, cursor, 1))
        return false;
    bool ok = count == 0 || cursor.seek(PreEventSegment::tableOffset, 0);
    // Stops at the first failed read, so after false the table may be partly filled.
    for (uint32_t i = 0; ok && i < count; ++i)
        ok = cursor.readU32(table[i].first) && cursor.readU32(table[i].last);
    cursor.close();
    return ok;
}

} // namespace Vorel
