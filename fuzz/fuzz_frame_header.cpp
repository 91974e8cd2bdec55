// Recorder frame headers from arbitrary bytes: both interpreters, the resolution class, the extension
// entries and the ML-JPEG container must stay within the data.
#include "media/CodecInfo.h"
#include "media/FrameInfoBase.h"
#include "media/RecorderFrameHeader.h"
#include "media/ResolutionClass.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Vorel::codec;
    if (size < 5)
        return 0;
    // The first five bytes choose the frame type and size; the rest is the frame's data, copied so that
    // the sanitizers see its exact end.
    const uint8_t type = data[0] % 6;
    const uint16_t width = uint16_t(data[1] | (data[2] << 8));
    const uint16_t height = uint16_t(data[3] | (data[4] << 8));
    std::vector<uint8_t> body(data + 5, data + size);
    FrameSample frame{type, body.empty() ? nullptr : body.data(), body.size(), width, height};

    FrameInfoSearch search;
    FrameInfoWatch watch;
    if (search.parse(frame) && (search.payloadOffset < 0 || size_t(search.payloadOffset) > body.size()))
        __builtin_trap();
    if (watch.parse(frame) && (watch.payloadOffset < 0 || size_t(watch.payloadOffset) > body.size()))
        __builtin_trap();
    ResolutionClass rc;
    getResolutionClass(frame, rc, (data[0] & 0x80) != 0);

    unsigned sum = 0;
    forEachCellMask(body.data(), body.size(), [&](const CellMask& m) { sum += m[0] + m[149]; });

    // The payload as an ML-JPEG container.
    if (search.payloadOffset >= 0 && size_t(search.payloadOffset) <= body.size()) {
        const uint8_t* p = body.data() + search.payloadOffset;
        const size_t n = body.size() - size_t(search.payloadOffset);
        CodecInfo info(n ? p : nullptr, n);
        if (auto video = info.videoPlane()) {
            sum += video->width() + video->height() + video->fieldNumber();
            if (auto plane = video->dataPlane()) {
                const uint8_t* pic = plane->picture();
                const size_t len = plane->pictureLength();
                for (size_t i = 0; pic && i < len; i += 64)
                    sum += pic[i];
            }
        }
        if (auto vbi = info.vbiPlane())
            sum += vbi->value();
    }
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
