#pragma once
// Times and frames with owned data for tests that write recordings.

#include <cstdint>
#include <vector>

#include "foundation/Spot.h"
#include "storage/records/Frame.h"

namespace Vorel::testkit {

// A time on 2012-05-08, second s after 10:00:00 (s below 3,600 x 14).
Spot spotAt(uint32_t seconds, uint32_t tick = 0, uint32_t generation = 1);

// A frame with its own data: bytes derived from the seed, which is also its key id.
struct OwnedFrame {
    Frame frame;
    std::vector<uint8_t> bytes;
};
OwnedFrame makeFrame(uint8_t type, uint8_t channel, const Spot& time, uint32_t size, uint32_t seed,
                     uint8_t flags = 1);

} // namespace Vorel::testkit
