#pragma once

#include <cstdint>

namespace Vorel {

class PFileCursor;

// The 64-byte header at offset 0 of "bankInfo.info". Fields the system does not interpret are held and
// written back unchanged; the 17-byte tail is written as zeros.
class ZavroDiskHeader {
public:
    static constexpr uint32_t kSize = 64;
    static constexpr uint32_t kMagicSize = 20;
    static constexpr const char kMagic[kMagicSize] = "This is Zavro Magic";
    static constexpr uint32_t kCurrentVersion = 254;
    static constexpr uint16_t kNoModel = 1000;

    ZavroDiskHeader() { clear(); }

    void clear();
    void assign(const ZavroDiskHeader& other) { *this = other; }
    void setMagic();
    // The magic with its NUL and a zero state word.
    bool isValid() const;
    // The magic with its NUL, whatever the state word.
    bool hasMagic() const;
    // A model code of 0 becomes "no model"; the variant is stored with it.
    void prepare(uint32_t variant);

    // A version stored in the upper half of its word is taken from there.
    void decode(const uint8_t in[kSize]);
    void encode(uint8_t out[kSize]) const;
    bool read(PFileCursor& cursor);
    // Writes with a zero state word, in one cursor transfer.
    bool write(PFileCursor& cursor, uint32_t flags = 0);

    uint8_t magic[kMagicSize];
    uint32_t version;
    uint16_t modelCode;
    uint16_t reserved26;
    uint8_t formatKind;
    uint32_t formatWord;
    uint32_t stateWord;
    uint32_t reserved37;
    uint32_t modelVariant;
    uint8_t reserved45;
    uint8_t reserved46;
};

} // namespace Vorel
