// Decoder adapters over libavcodec on hostile input: damaged packets, sizes that change mid-stream,
// sizes that do not fit the picture buffer, any frame type and deinterlace setting.
//
// Input: codec (byte: 0 MPEG-4, 1 JPEG, 2 H.264, 3 ML-JPEG), flags (byte: 1 size given, 2 stacked fields,
// 4 progressive, 8 interlaced, 16 small picture buffer, bits 5-7 method override, 7 = none),
// u16 width, u16 height, then
// (ML-JPEG: flag 2 asks for RGB output and the low byte of the width is the size code) up to 24 packets of:
// frame type (byte), u16 length, data.
#include "media/codecs/DrVideoDecoderH264.h"
#include "media/codecs/DrVideoDecoderJPEG.h"
#include "media/codecs/DrVideoDecoderMLJPEG.h"
#include "media/codecs/DrVideoDecoderMPEG4.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace Vorel::codec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6)
        return 0;
    const uint8_t codec = data[0] % 4, flags = data[1];
    const uint16_t width = static_cast<uint16_t>(data[2] | data[3] << 8);
    const uint16_t height = static_cast<uint16_t>(data[4] | data[5] << 8);
    std::unique_ptr<DrVideoDecoder> dec;
    if (codec == 0)
        dec = std::make_unique<DrVideoDecoderMPEG4>(2);
    else if (codec == 1)
        dec = std::make_unique<DrVideoDecoderJPEG>(2);
    else if (codec == 2)
        dec = std::make_unique<DrVideoDecoderH264>(2);
    else
        dec = std::make_unique<DrVideoDecoderMLJPEG>(2);
    // Exact-size buffers, so that any write past the picture is caught by the sanitizer.
    std::vector<uint8_t> out(flags & 16 ? 176 * 144 * 3 / 2 : 829440);
    int32_t err = 0;
    size_t pos = 6;
    for (int n = 0; n < 24 && pos + 3 <= size; ++n) {
        const uint8_t type = data[pos] % 5;
        size_t len = data[pos + 1] | data[pos + 2] << 8;
        pos += 3;
        if (len > size - pos)
            len = size - pos;
        std::vector<uint8_t> packet(data + pos, data + pos + len); // exact copy: over-reads are caught
        pos += len;
        DecodeRequest r;
        r.data = packet.data();
        r.length = static_cast<int32_t>(packet.size());
        r.channel = static_cast<uint16_t>(n & 1 ? 1 : 0);
        r.output = out.data();
        r.outputCapacity = out.size();
        r.width = flags & 1 ? width : DecodeRequest::kSizeNotGiven;
        r.height = flags & 1 ? height : DecodeRequest::kSizeNotGiven;
        r.progressive = flags & 4 ? 1 : 0;
        r.interlaced = flags & 8 ? 1 : 0;
        r.methodOverride = static_cast<int16_t>((flags >> 5) == 7 ? -1 : flags >> 5);
        r.errorCode = &err;
        if (codec == 3) {
            r.sizeCode = static_cast<uint16_t>(width & 0xFF);
            r.width = width;
            r.height = height;
            r.outputKind = flags & 2 ? DecodeRequest::kOutputRgb24 : DecodeRequest::kOutputYv12;
            r.keepOrientation = flags & 4;
            dec->setFieldPair(flags & 8);
        }
        dec->setFrameType(r.channel, type);
        dec->setStackedFields(r.channel, flags & 2);
        dec->setMpeg4Switch(r.channel, type & 1);
        dec->decode(r);
    }
    return 0;
}
