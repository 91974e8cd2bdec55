#pragma once
// Reads the parts of an MPEG-4 part 2 video object layer header (ISO/IEC 14496-2, 6.2.3) that the
// decoders need before they start: the object type and the picture size.
#include <cstddef>
#include <cstdint>

namespace Vorel::codec {

struct Mpeg4VolHeader {
    int objectType = 0; // video_object_type_indication (1 Simple, 17 Advanced Simple, ...)
    int width = 0;      // 0 when the layer is not rectangular
    int height = 0;

    // Finds the first video object layer start code in data and parses the header after it.
    // False when there is none or it ends or breaks a marker before the size.
    bool parse(const uint8_t* data, size_t length);
};

} // namespace Vorel::codec
