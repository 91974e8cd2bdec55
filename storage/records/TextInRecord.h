#pragma once
// A text-in (point-of-sale) record: a 32-byte header, alone in "textIn.idx", followed by its text in
// "textIn.dat".

#include "foundation/Spot.h"

#include <cstdint>

namespace Vorel {

class Stream;
class PFileCursor;

struct TextInRecord {
    static constexpr uint32_t headerSize = 32;
    static constexpr uint32_t maxTextLength = 51200;

    uint8_t carried0 = 255; // 255 in an empty record
    uint8_t carried1 = 0;
    uint8_t carried2 = 0;
    Spot time;
    uint32_t dataPosition = 0;
    uint32_t length = 0;
    uint32_t channelMask = 0;
    const uint8_t* text = nullptr; // not owned
    bool badEntry = false;         // the index entry could not be read
    bool badText = false;          // the text could not be read

    void clearHeader();
    // Header, text pointer and markers.
    void clear();
    // Copy of every field; the text is shared, not copied.
    void assign(const TextInRecord& other) { *this = other; }
    uint64_t storedSize() const { return uint64_t(length) + headerSize; }

    void serialize(Stream& s) const;
    void deserialize(Stream& s);
    bool writeHeader(PFileCursor& cursor, uint32_t flags = 0) const;
    bool readHeader(PFileCursor& cursor);
    bool writeIndexEntry(PFileCursor& cursor, uint32_t flags = 0) const { return writeHeader(cursor, flags); }
    // Forgets the text pointer.
    bool readIndexEntry(PFileCursor& cursor);
    // Header followed by the text.
    bool writeRecord(PFileCursor& cursor, uint32_t flags = 0) const;
    // Header, then the text into the buffer (refused when longer than 51,200 bytes or than the buffer);
    // without a buffer the text is skipped.
    bool readRecord(PFileCursor& cursor, uint8_t* buffer, uint32_t bufferSize = maxTextLength);
};

} // namespace Vorel
