#pragma once

#include "foundation/Spot.h"
#include "foundation/TimeRange.h"

#include <cstdint>

namespace Vorel {

class PFileCursor;

// Time keys and ranges at a cursor's position: 12 (24) bytes, encoded through a memory stream and moved
// in one cursor transfer. The result is the cursor's success; after a failed load the value is unusable.
bool storeSpot(const Spot& spot, PFileCursor& cursor, uint32_t flags = 0);
bool loadSpot(Spot& spot, PFileCursor& cursor);
// The end is stored (loaded) only when the begin was.
bool storeTimeRange(const TimeRange& range, PFileCursor& cursor, uint32_t flags = 0);
bool loadTimeRange(TimeRange& range, PFileCursor& cursor);

} // namespace Vorel
