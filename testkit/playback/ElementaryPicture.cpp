/*
 * Finds the coded picture inside a recorded frame and names its format by the header's tag. The
 * result points into the frame's data without copying, so it is valid only as long as that data.
 */
#include "testkit/playback/ElementaryPicture.h"

#include <algorithm>
#include <cstring>

#include "media/frame/RecorderFrameHeader.h"

namespace Vorel::testkit {

ElementaryPicture elementaryPicture(const Frame& frame) {
    codec::RecorderFrameHeader h;
    if (frame.isAudio() || frame.data == nullptr ||
        h.read(frame.data, frame.size) != codec::RecorderFrameHeader::Result::Valid)
        return {};
    const char* format = h.hasTag("MPG4")   ? "m4v"
                         : h.hasTag("H264") ? "h264"
                         : h.hasTag("MJPG") ? "mjpeg"
                         : h.hasTag("UVOM") ? "h263"
                                            : nullptr;
    // Checked before the subtraction below, which would wrap around for an offset past the end.
    if (format == nullptr || h.payloadOffset() > frame.size)
        return {};
    const std::uint8_t* p = frame.data + h.payloadOffset();
    std::size_t n = frame.size - h.payloadOffset();
    if (std::strcmp(format, "h263") == 0) {
        // The ML-JPEG container: 84 bytes of header, the picture's length in 32-bit words at 50.
        if (n < 84)
            return {};
        std::uint16_t words = 0;
        std::memcpy(&words, p + 50, 2);
        p += 84;
        // With n = 1000 and 200 words the picture is 800 bytes; a length beyond the remaining 916
        // is cut to 916.
        n = std::min<std::size_t>(n - 84, std::size_t(words) * 4);
    }
    return ElementaryPicture{format, p, n};
}

} // namespace Vorel::testkit
