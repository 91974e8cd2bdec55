#pragma once

#include "foundation/Spot.h"

namespace Vorel {

class Bank;

// Cuts a frame bank before a time: it keeps its frames from the first one at or after the spot (for a
// pre-event bank the segments from the one holding that frame), or becomes free when it has none. False
// when the bank could not be read; it is then unchanged.
bool trimBankBefore(Bank& bank, const Spot& spot);
// Cuts a bank after a time: a frame bank is cut at its first frame at or after the spot and ends at the
// last frame before it; it becomes free when no frame is left and stays whole when every frame lies
// before the spot; a recorded-time bank is cut by the minute. Pre-event, event-log, clip and
// text-in banks stay whole. False when the bank could not be read or written; the bank is then unchanged
// unless a recorded-time cut failed half way.
bool trimBankAfter(Bank& bank, const Spot& spot);

} // namespace Vorel
