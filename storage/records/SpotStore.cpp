/*
 * Moves time keys and ranges between memory and a cursor by way of a fixed-size buffer on the
 * stack.
 */
#include "storage/records/SpotStore.h"

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"

namespace Vorel {

bool storeSpot(const Spot& spot, PFileCursor& cursor, uint32_t flags) {
    uint8_t bytes[Spot::storedSize] = {};
    MemoryStream stream(bytes, sizeof bytes);
    // Encoding comes first, so a key that fails to encode writes nothing at the cursor.
    if (!spot.write(stream))
        return false;
    return cursor.write(bytes, sizeof bytes, flags);
}

bool loadSpot(Spot& spot, PFileCursor& cursor) {
    uint8_t bytes[Spot::storedSize] = {};
    if (!cursor.read(bytes, sizeof bytes))
        return false;
    MemoryStream stream(bytes, sizeof bytes);
    spot.read(stream);
    return true;
}

bool storeTimeRange(const TimeRange& range, PFileCursor& cursor, uint32_t flags) {
    return storeSpot(range.begin, cursor, flags) && storeSpot(range.end, cursor, flags);
}

bool loadTimeRange(TimeRange& range, PFileCursor& cursor) {
    // Begin comes before end, the order storeTimeRange() writes; a failure on the end leaves begin
    // already replaced.
    return loadSpot(range.begin, cursor) && loadSpot(range.end, cursor);
}

} // namespace Vorel
