#pragma once

#include <array>
#include <cstdint>

namespace Vorel {

class Bank;

// One run of a pre-event bank's frames: the first and last (inclusive) offsets of its entries in the
// frame index. A bank's segment table lies at offset 128 of its info file, 8 bytes an entry.
struct PreEventSegment {
    static constexpr uint32_t tableOffset = 128;
    static constexpr uint32_t maxSegments = 255;

    uint32_t first = 0;
    uint32_t last = 0;

    // Frames in the segment; only meaningful for a segment that passed validation.
    uint64_t frameCount() const { return (uint64_t(last) - first) / 32 + 1; }
    // Writes this segment as entry index of the bank's table. Waits at most about five seconds while another
    // user holds the info file for writing.
    bool write(Bank* bank, uint32_t index) const;
};

using PreEventSegmentTable = std::array<PreEventSegment, PreEventSegment::maxSegments>;

// Reads the first count entries of the bank's segment table (count at most 255).
bool readPreEventSegments(Bank* bank, PreEventSegmentTable& table, uint32_t count);

} // namespace Vorel
