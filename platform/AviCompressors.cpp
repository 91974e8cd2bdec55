/*
 * Keeps the fixed list of AVI compressors and narrows it to the usable ones by opening each
 * encoder through openAviEncoder.
 */
#include "platform/AviCompressors.h"

#include "platform/AviEncoder.h"

#include <mutex>

namespace Vorel::codec {

const std::vector<AviCompressorEntry>& aviCompressorTable() {
    // The rows follow the numeric order of AviCompressor, because AviWriter::open indexes this
    // table with the kind to find the codec tag.
    static const std::vector<AviCompressorEntry> table = {
        {AviCompressor::Mjpeg, "MJPG", "Motion JPEG (MJPG)", "libavcodec mjpeg", false},
        {AviCompressor::Mpeg4, "FMP4", "MPEG-4 Part 2 (FMP4)", "libavcodec mpeg4", true},
        {AviCompressor::H264, "H264", "H.264 / AVC (H264)", "libavcodec libx264", true},
        {AviCompressor::Cinepak, "cvid", "Cinepak Codec (cvid)", "libavcodec cinepak", true},
        {AviCompressor::Raw, "DIB ", "Full Frames (Uncompressed 24-bit)", "libavformat raw", false},
    };
    return table;
}

std::vector<AviCompressorEntry> probeAviCompressors() {
    static std::once_flag once;
    static std::vector<AviCompressorEntry> usable;
    std::call_once(once, [] {
        for (const AviCompressorEntry& e : aviCompressorTable()) {
            AviVideoSettings probe;
            probe.kind = e.kind;
            probe.width = probe.height = 64;
            int err = 0;
            // Raw has no encoder, so it is kept untested; a context opened here is a temporary,
            // freed at once.
            if (e.kind == AviCompressor::Raw || openAviEncoder(probe, err))
                usable.push_back(e);
        }
    });
    return usable;
}

} // namespace Vorel::codec
