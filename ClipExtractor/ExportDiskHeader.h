#pragma once
// The disk header of a new export's image.

#include "storage/image/ZavroDiskHeader.h"

#include <cstdint>

namespace Vorel::clipextractor {

// Magic, the current version, the recorder model (0 is stored as "no model", 1000) and its variant, and
// the Reelcast format kind 3.
inline ZavroDiskHeader exportDiskHeader(uint16_t modelCode, uint32_t modelVariant) {
    ZavroDiskHeader header;
    header.clear();
    header.setMagic();
    header.version = ZavroDiskHeader::kCurrentVersion;
    header.modelCode = modelCode;
    header.formatKind = 3;
    header.formatWord = 0;
    header.prepare(modelVariant);
    return header;
}

} // namespace Vorel::clipextractor
