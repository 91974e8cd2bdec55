/*
 * Builds repeatable times and frames, so that a test can work out again what it wrote from the
 * same arguments.
 */
#include "testkit/TestRecords.h"

#include "foundation/PackedTime.h"

namespace Vorel::testkit {

// 3,725 seconds gives 11:02:05.
Spot spotAt(uint32_t seconds, uint32_t tick, uint32_t generation) {
    const uint32_t h = 10 + seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    return Spot(generation, PackedTime(2012, 5, 8, int(h), int(m), int(s)), tick);
}

OwnedFrame makeFrame(uint8_t type, uint8_t channel, const Spot& time, uint32_t size, uint32_t seed,
                     uint8_t flags) {
    OwnedFrame f;
    f.bytes.resize(size);
    // A linear congruential generator fills the data; bits 16 to 23 are taken because its low bits
    // repeat after short periods.
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& b : f.bytes) {
        x = x * 1103515245u + 12345;
        b = uint8_t(x >> 16);
    }
    f.frame.clear();
    f.frame.type = type;
    f.frame.channel = channel;
    f.frame.audioChannel = type == 2 ? channel : 255;
    f.frame.time = time;
    f.frame.size = size;
    f.frame.flags = flags;
    f.frame.keyId = seed;
    // The frame points into the vector's storage, so bytes must outlive its use and not be resized
    // meanwhile.
    f.frame.data = f.bytes.data();
    if (type != 2) {
        f.frame.extWord1 = uint16_t(seed);
        f.frame.extWord2 = uint16_t(seed >> 16);
        f.frame.setExtText("cam");
    }
    return f;
}

} // namespace Vorel::testkit
