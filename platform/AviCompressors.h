#pragma once
// The video compressors an AVI export can use: encoders that libavcodec provides, each with the
// four-character code it is written under. The table is fixed; probing keeps the entries whose encoder
// opens on this machine.

#include <cstdint>
#include <string>
#include <vector>

namespace Vorel::codec {

enum class AviCompressor : int { Mjpeg = 0, Mpeg4 = 1, H264 = 2, Cinepak = 3, Raw = 4 };

struct AviCompressorEntry {
    AviCompressor kind = AviCompressor::Mjpeg;
    std::string fourcc;      // written as the stream's codec tag (for Raw: "DIB " in the list, tag 0 on disk)
    std::string description; // shown to the user
    std::string driver;      // libavcodec's encoder name
    bool temporal = false;   // inter-frame compression: the key-frame interval and quality apply
};

// The whole table, probed or not, in its fixed order.
const std::vector<AviCompressorEntry>& aviCompressorTable();

// The entries whose encoder opens at 64 x 64 here, in table order. Probed once per process.
std::vector<AviCompressorEntry> probeAviCompressors();

} // namespace Vorel::codec
