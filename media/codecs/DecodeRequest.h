#pragma once
// One picture to decode: the coded payload of one camera channel and where its picture goes.
#include <cstddef>
#include <cstdint>

namespace Vorel::codec {

struct DecodeRequest {
    static constexpr uint16_t kSizeNotGiven = 0xFFFF;
    static constexpr uint16_t kOutputYv12 = 0;
    static constexpr uint16_t kOutputRgb24 = 1;
    static constexpr uint16_t kSizeFromRequest = 99; // ML-JPEG size code: take width and height

    const uint8_t* data = nullptr; // coded payload
    int32_t length = 0;            // payload bytes
    uint16_t channel = 0;
    uint16_t outputKind = kOutputYv12; // 0 planar YV12, 1 24-bit RGB (ML-JPEG only)
    uint16_t sizeCode = 0;             // ML-JPEG picture size code
    uint16_t keepOrientation = 0;      // ML-JPEG RGB: non-zero keeps the decoded row order
    uint8_t* output = nullptr;         // the picture
    uint16_t width = kSizeNotGiven;    // in/out: written back where the decoder learns the size, also
                                       // when it refuses a picture that does not fit the output
    uint16_t height = kSizeNotGiven;
    uint16_t fieldNumber = 0; // out (ML-JPEG)
    uint16_t vbiValue = 0;    // out (ML-JPEG)
    int16_t progressive = 0;
    int16_t interlaced = 0;
    int16_t methodOverride = -1;  // 0..6 replaces the channel's deinterlace method for this picture
    int32_t* errorCode = nullptr; // H.264: the decoder's code on failure; may be null

    // Bytes available at output. A picture that does not fit is refused.
    size_t outputCapacity = 0;
};

} // namespace Vorel::codec
