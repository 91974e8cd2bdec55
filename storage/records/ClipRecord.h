#pragma once
// A 128-byte clip record in "clip.dat": the time range of one recorded clip and the frame bank holding it.

#include "foundation/TimeRange.h"

#include <cstdint>

namespace Vorel {

class Stream;
class PFileCursor;

struct ClipRecord {
    static constexpr uint32_t recordSize = 128;

    TimeRange range;
    uint8_t channel = 255; // 255: none
    uint8_t kind = 0;      // frame bank type holding the clip's frames
    uint16_t frameBankNumber = 0;
    bool bad = false;

    // Range invalid, channel none.
    void clear();

    void serialize(Stream& s) const;
    void deserialize(Stream& s);
    bool write(PFileCursor& cursor, uint32_t flags = 0) const;
    bool read(PFileCursor& cursor);
};

// Orders clips by their begin (for sorting).
bool compareClipBegin(const ClipRecord& a, const ClipRecord& b);

} // namespace Vorel
