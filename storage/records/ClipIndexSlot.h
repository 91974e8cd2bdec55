#pragma once
// A 64-byte clip index slot in "clip.idx": slot i owns segment i of "clip.dat", where its clip records lie
// 128 bytes apart.

#include "foundation/TimeRange.h"

#include <cstdint>

namespace Vorel {

class Stream;
class PFileCursor;

struct ClipIndexSlot {
    static constexpr uint32_t recordSize = 64;
    static constexpr uint32_t maxSlots = 60; // per clip bank

    uint16_t slotNumber = 0;
    uint8_t used = 0;
    uint8_t kind = 0;
    uint16_t frameBankNumber = 0;
    TimeRange range;
    uint32_t firstClipOffset = 0;
    uint32_t nextClipOffset = 0;
    uint32_t segmentSize = 0;
    uint8_t lastChannel = 0;
    bool dirty = false;

    // Slot number, empty, at the given segment start.
    void init(uint16_t number, uint32_t firstOffset, uint32_t segment);
    // A used slot that is slot `number` of segments of `segment` bytes and holds frame-bank clips.
    bool isValid(uint16_t number, uint32_t segment) const;

    void serialize(Stream& s) const;
    void deserialize(Stream& s);
    bool write(PFileCursor& cursor, uint32_t flags = 0) const;
    bool read(PFileCursor& cursor);
};

} // namespace Vorel
