// Recorder frame headers from arbitrary bytes: both interpreters, the resolution class, the extension
// entries and the ML-JPEG container must stay within the data, and the facts read once for the pipeline
// (FrameFacts) must agree with the separate parses they replace.
#include "media/frame/CodecInfo.h"
#include "media/frame/FrameFacts.h"
#include "media/frame/FrameInfoBase.h"
#include "media/frame/RecorderFrameHeader.h"
#include "media/frame/ResolutionClass.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Turns the input into one frame and passes that same frame to each reader in turn, so their
// answers can be compared. The search and watch interpreters run first. The payload offset found
// by the search then selects the bytes read as a container, and the fields of both interpreters
// serve as the reference for FrameFacts at the end. A broken rule traps, while reads outside the
// data are left to the sanitizers, which is why many results are only added to a sum.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Vorel::codec;
    // With exactly five bytes the body is empty, and the frame carries a null pointer with size 0.
    if (size < 5)
        return 0;
    // The first five bytes choose the frame type and size; the rest is the frame's data, copied so that
    // the sanitizers see its exact end.
    const uint8_t type = data[0] % 6;
    // Low byte first: 0x60 then 0x01 gives 0x0160, a width of 352.
    const uint16_t width = uint16_t(data[1] | (data[2] << 8));
    const uint16_t height = uint16_t(data[3] | (data[4] << 8));
    std::vector<uint8_t> body(data + 5, data + size);
    FrameSample frame{type, body.empty() ? nullptr : body.data(), body.size(), width, height};

    FrameInfoSearch search;
    FrameInfoWatch watch;
    // An offset equal to the body size is accepted and means an empty payload.
    if (search.parse(frame) && (search.payloadOffset < 0 || size_t(search.payloadOffset) > body.size()))
        __builtin_trap();
    if (watch.parse(frame) && (watch.payloadOffset < 0 || size_t(watch.payloadOffset) > body.size()))
        __builtin_trap();
    ResolutionClass rc;
    // The top bit of the byte that chose the type is the last argument: 0x80 gives type 128 % 6 =
    // 2 with the flag set.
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
                // Samples every 64th byte to keep large pictures cheap: a length of 130 reads
                // bytes 0, 64 and 128.
                for (size_t i = 0; pic && i < len; i += 64)
                    sum += pic[i];
            }
        }
        if (auto vbi = info.vbiPlane())
            sum += vbi->value();
    }
    // The one read of a video frame's header gives what the separate parses give.
    if (type != 2) {
        Vorel::Frame stored;
        stored.type = type;
        stored.data = frame.data;
        stored.size = uint32_t(frame.size);
        stored.extWord1 = width;
        stored.extWord2 = height;
        const FrameFacts facts = FrameFacts::ofVideo(stored);
        const FrameInfoBase& a = facts.hints;
        const FrameInfoBase& b = search;
        // Compared even when search.parse returned false, so the fields left by a failed parse
        // must match too.
        if (a.codec != b.codec || a.frameKind != b.frameKind || a.payloadOffset != b.payloadOffset ||
            a.standardStream != b.standardStream || a.mpeg4Switch != b.mpeg4Switch ||
            a.stackedFields != b.stackedFields || a.fieldPair != b.fieldPair || a.rawAspect != b.rawAspect ||
            a.rawResolution != b.rawResolution || a.deinterlace != b.deinterlace ||
            a.progressive != b.progressive || a.interlaced != b.interlaced || !(a.cropRect == b.cropRect) ||
            a.rateHint != b.rateHint || a.extPresent != b.extPresent || a.extByte1 != b.extByte1 ||
            a.extByte2 != b.extByte2 || a.extOffset != b.extOffset)
            __builtin_trap();
        // These two fields sit outside the hints and must follow the watch interpreter, not the
        // search.
        if (facts.standardStream != watch.standardStream || facts.rawResolution != watch.rawResolution)
            __builtin_trap();
        RecorderFrameHeader header;
        const auto read = header.read(frame.data, frame.size);
        const bool wide = read == RecorderFrameHeader::Result::Valid && header.hasTag("XARI");
        // Stays 0 without a recorder header, and becomes -1 when the header is not valid or its
        // payload starts past the end. With 100 bytes, offset 100 is kept and 101 gives -1.
        long offset = 0;
        if (isRecorderFrameHeader(frame.data, frame.size))
            offset = read != RecorderFrameHeader::Result::Valid ? -1
                     : header.payloadOffset() <= frame.size     ? long(header.payloadOffset())
                                                                : -1;
        if (facts.wideD1 != wide || facts.payloadOffset != offset)
            __builtin_trap();
        std::vector<CellMask> masks;
        forEachCellMask(frame.data, frame.size, [&](const CellMask& m) { masks.push_back(m); });
        // Compares number, order and content of the masks.
        if (masks != facts.cellMasks)
            __builtin_trap();
        ResolutionClass once = resolutionOf(facts.standardStream, facts.rawResolution, wide, width, height);
        ResolutionClass parsed;
        getResolutionClass(frame, parsed, wide);
        if (once.code != parsed.code || once.width != parsed.width || once.height != parsed.height)
            __builtin_trap();
    }

    // The volatile store keeps the compiler from dropping the reads that fed the sum.
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
