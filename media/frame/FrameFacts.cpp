/*
 * Condenses a frame's recorder header into plain fields. ofVideo reads the header once and gives
 * the same result to both interpreters: the search hints are kept whole, the watch hints only for
 * two resolution fields. resolutionOf later puts those two into a fresh FrameInfoWatch, so
 * classifying a picture needs no header.
 */
#include "media/frame/FrameFacts.h"

namespace Vorel::codec {

FrameFacts FrameFacts::ofVideo(const Vorel::Frame& frame) {
    FrameFacts facts;
    const FrameSample sample = FrameSample::of(frame);
    RecorderFrameHeader header;
    const RecorderFrameHeader::Result read = sample.data != nullptr && sample.size != 0
                                                 ? header.read(sample.data, sample.size)
                                                 : RecorderFrameHeader::Result::None;
    // Runs before the check for empty data; the interpreter then merely resets the hints and
    // returns.
    facts.hints.interpretVideo(sample, header, read);
    FrameInfoWatch watch;
    watch.interpretVideo(sample, header, read);
    facts.standardStream = watch.standardStream;
    facts.rawResolution = watch.rawResolution;
    if (sample.data == nullptr || sample.size == 0)
        return facts;
    facts.header = read;
    // A damaged header still yields its tag.
    if (read != RecorderFrameHeader::Result::None)
        facts.platformTag = header.tag;
    facts.recorderHeader = isRecorderFrameHeader(sample.data, sample.size);
    if (facts.recorderHeader) {
        // An offset equal to the frame size passes and means an empty payload; only one beyond it
        // gives -1.
        const std::size_t offset = header.payloadOffset();
        facts.payloadOffset = read == RecorderFrameHeader::Result::Valid && offset <= sample.size
                                  ? static_cast<std::int32_t>(offset)
                                  : -1;
    }
    facts.wideD1 = read == RecorderFrameHeader::Result::Valid && header.hasTag("XARI");
    forEachCellMask(header, read, sample.data, sample.size,
                    [&](const CellMask& mask) { facts.cellMasks.push_back(mask); });
    return facts;
}

ResolutionClass resolutionOf(std::uint8_t standardStream, std::uint8_t rawResolution, bool wideD1, int width,
                             int height) {
    FrameInfoWatch hints;
    hints.standardStream = standardStream;
    hints.rawResolution = rawResolution;
    ResolutionClass out;
    classifyResolution(out, hints, width, height, wideD1);
    return out;
}

} // namespace Vorel::codec
