#pragma once

#include <cstdint>

namespace Vorel {

class PFileCursor;

// The 64-byte header at offset 0 of "storageInfo.dat". Only its first 37 bytes are written; the writer
// moves over the 27-byte tail and leaves what the section holds there.
class StorageHeader {
public:
    static constexpr uint32_t kSize = 64;
    static constexpr uint32_t kFieldBytes = 37;
    static constexpr uint32_t kMagicSize = 28;
    static constexpr const char kMagic[kMagicSize] = "This is Zavro Storage Magic";

    StorageHeader() { clear(); }

    // Clears the first four magic bytes and every field.
    void clear();
    void setMagic();
    bool isValid() const;

    void decode(const uint8_t in[kFieldBytes]);
    void encode(uint8_t out[kFieldBytes]) const;
    bool read(PFileCursor& cursor);
    bool write(PFileCursor& cursor, uint32_t flags = 0) const;

    uint8_t magic[kMagicSize] = {};
    uint8_t formatKind = 0;
    uint32_t formatWord = 0;
    uint16_t bankCount = 0;
    uint8_t byte35 = 0;
    uint8_t byte36 = 0;
};

} // namespace Vorel
