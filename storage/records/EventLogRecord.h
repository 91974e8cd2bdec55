#pragma once
// A 64-byte event-log record in "eventLog.dat". The carried bytes and words are copied, never interpreted.

#include "foundation/Spot.h"

#include <cstdint>

namespace Vorel {

class Stream;
class PFileCursor;

struct EventLogRecord {
    static constexpr uint32_t recordSize = 64;
    static constexpr uint32_t textLength = 32; // stored without a terminator

    uint8_t byte0 = 0;
    uint8_t byte1 = 0;
    Spot time;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    char text[textLength + 1] = {}; // always terminated in memory
    bool bad = false;

    // Bytes 0, time invalid, words 0; the text stays.
    void clear();
    void assign(uint8_t b0, uint8_t b1, const Spot& t, uint32_t w1, uint32_t w2, const char* txt);
    void setText(const char* txt);

    void serialize(Stream& s) const;
    void deserialize(Stream& s);
    bool write(PFileCursor& cursor, uint32_t flags = 0) const;
    bool read(PFileCursor& cursor);
};

} // namespace Vorel
