#pragma once
// A frame in memory: its header, the extension of non-audio frames, a borrowed data pointer, the fingerprint
// and the two damage markers the readers set.

#include "storage/records/FrameFingerprint.h"
#include "storage/records/FrameHeader.h"

#include <cstdint>

namespace Vorel {

class PFileCursor;

struct Frame : FrameHeader {
    static constexpr uint32_t extensionSize = 35; // two 16-bit values and a 31-byte text
    static constexpr uint32_t extTextLength = 31;

    uint16_t extWord1 = 0;
    uint16_t extWord2 = 0;
    char extText[extTextLength + 1] = {};
    const uint8_t* data = nullptr; // not owned
    FrameFingerprint fingerprint;
    bool indexBad = false; // the index entry could not be read or was not valid
    bool dataBad = false;  // the data record could not be read or did not repeat the index entry

    Frame() = default;

    void clearHeader() { FrameHeader::clearHeader(); }
    // Header, extension, data pointer, fingerprint and markers.
    void clear();
    void clearExtension();
    bool isValid() const { return FrameHeader::isValid(); }
    bool equals(const Frame& other) const { return FrameHeader::equals(other); }
    // Copy of every field; the text is cut to 31 characters and terminated; the data is shared, not copied.
    void assign(const Frame& other);
    void setExtText(const char* text);

    // Bytes the frame takes in the data section: header, extension (not for audio), data, fingerprint.
    uint64_t storedSize() const;

    // The head of the frame's data record, header (the index entry too) then for a picture its extension:
    // the record's one encoder, for every writer of frames. Its length, at most maxHeadSize.
    static constexpr uint32_t maxHeadSize = recordSize + extensionSize;
    uint32_t encodeHead(uint8_t* out) const;
    // The extension of a non-audio frame's data record (35 bytes).
    void encodeExtension(uint8_t* out) const;
    void serializeExtension(Stream& s) const;
    void deserializeExtension(Stream& s);

    bool writeIndexEntry(PFileCursor& cursor, uint32_t flags = 0) const;
    // Also clears the extension, the data pointer and the fingerprint.
    bool readIndexEntry(PFileCursor& cursor);
    bool writeRecord(PFileCursor& cursor, uint32_t flags = 0) const;
    // Reads the data record at the cursor. With a buffer the data goes into it (refused when it is smaller
    // than the frame's size); without one the data and the fingerprint are skipped.
    bool readRecord(PFileCursor& cursor, uint8_t* buffer, uint32_t bufferSize);
};

} // namespace Vorel
