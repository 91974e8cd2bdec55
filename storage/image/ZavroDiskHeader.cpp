/*
 * Converts the disk header between its members and a packed 64-byte record, and tests whether a
 * record identifies an image. Reading and writing go through RecordCodec with the record size
 * fixed at kSize. The members are copied one by one because the packed record has no padding:
 * formatWord, for example, starts at odd offset 29. decode and encode must therefore keep the same
 * field order and widths.
 */
#include "storage/image/ZavroDiskHeader.h"

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"
#include "storage/records/RecordCodec.h"

#include <cstring>

namespace Vorel {

void ZavroDiskHeader::clear() {
    std::memset(magic, 0, sizeof magic);
    version = 0;
    modelCode = 0;
    reserved26 = 0;
    formatKind = 0;
    formatWord = 0;
    stateWord = 0;
    reserved37 = 0;
    modelVariant = 0;
    reserved45 = 0;
    reserved46 = 0;
}

void ZavroDiskHeader::setMagic() {
    std::memcpy(magic, kMagic, kMagicSize);
}

bool ZavroDiskHeader::isValid() const {
    return hasMagic() && stateWord == 0;
}

bool ZavroDiskHeader::hasMagic() const {
    return std::memcmp(magic, kMagic, kMagicSize) == 0;
}

void ZavroDiskHeader::prepare(uint32_t variant) {
    if (modelCode == 0)
        modelCode = kNoModel;
    modelVariant = variant;
}

void ZavroDiskHeader::decode(const uint8_t in[kSize]) {
    MemoryStream s(const_cast<uint8_t*>(in), kSize);
    s.read(magic, kMagicSize);
    s.read(&version, 4);
    s.read(&modelCode, 2);
    s.read(&reserved26, 2);
    s.read(&formatKind, 1);
    s.read(&formatWord, 4);
    s.read(&stateWord, 4);
    s.read(&reserved37, 4);
    s.read(&modelVariant, 4);
    s.read(&reserved45, 1);
    s.read(&reserved46, 1);
    // A version in the upper half has a value above 0xFFFF: 0x00FE0000 becomes 254, while a plain
    // 254 stays as it is.
    if (version > 0xFFFF)
        version >>= 16;
}

void ZavroDiskHeader::encode(uint8_t out[kSize]) const {
    MemoryStream s(out, kSize);
    s.write(magic, kMagicSize);
    s.write(&version, 4);
    s.write(&modelCode, 2);
    s.write(&reserved26, 2);
    s.write(&formatKind, 1);
    s.write(&formatWord, 4);
    s.write(&stateWord, 4);
    s.write(&reserved37, 4);
    s.write(&modelVariant, 4);
    s.write(&reserved45, 1);
    s.write(&reserved46, 1);
    // The fields above take 47 bytes, which leaves 17 to fill.
    s.writeZeros(kSize - s.position());
}

bool ZavroDiskHeader::read(PFileCursor& cursor) {
    return RecordCodec::readRecord<ZavroDiskHeader, kSize>(*this, cursor);
}

bool ZavroDiskHeader::write(PFileCursor& cursor, uint32_t flags) {
    // This changes the object as well as the record, so isValid afterwards depends on the magic
    // alone. encode by itself stores whatever state word is held.
    stateWord = 0;
    return RecordCodec::writeRecord<ZavroDiskHeader, kSize>(*this, cursor, flags);
}

} // namespace Vorel
