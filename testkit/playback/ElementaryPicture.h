#pragma once
// The coded picture of a recorded video frame as ffmpeg's demuxers read a camera's elementary stream:
// the bytes behind the recorder header, the H.263 picture taken out of its ML-JPEG container. The
// oracles of the display and window tests and the benchmarks' peer commands are built from these.

#include <cstddef>
#include <cstdint>

#include "storage/records/Frame.h"

namespace Vorel::testkit {

struct ElementaryPicture {
    const char* format = nullptr; // ffmpeg's demuxer name: m4v, h264, mjpeg or h263
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    explicit operator bool() const { return format != nullptr; }
};

// Empty for audio, a header that does not read and a codec that has no elementary stream.
ElementaryPicture elementaryPicture(const Frame& frame);

} // namespace Vorel::testkit
