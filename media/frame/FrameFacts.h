#pragma once
// What the pipeline needs of one video frame's recorder header, read once when the frame is queued: the
// decode hints, where the payload starts, the platform tag, the wide-D1 flag, the cell masks and the
// resolution table's reading. Decode, masks, the audio-format guess and Frame Info read these fields and
// never the header again.

#include "media/frame/FrameInfoBase.h"
#include "media/frame/RecorderFrameHeader.h"
#include "media/frame/ResolutionClass.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Vorel::codec {

struct FrameFacts {
    // Decode hints of the playback table (FrameInfoSearch).
    FrameInfoSearch hints;
    // The header as read: None when the data carries no recorder header.
    RecorderFrameHeader::Result header = RecorderFrameHeader::Result::None;
    // The data begins with the recorder header's magic (not the field-pair container's).
    bool recorderHeader = false;
    std::array<char, 4> platformTag{};
    // Where the coded payload starts: 0 without a header; -1 for a damaged header or a payload beyond
    // the data.
    std::int32_t payloadOffset = 0;
    // A valid header with the platform tag XARI: its 704-wide pictures count as 720 wide.
    bool wideD1 = false;
    // The resolution table's reading (FrameInfoWatch) of the same header.
    std::uint8_t standardStream = 0;
    std::uint8_t rawResolution = 0;
    std::vector<CellMask> cellMasks;

    // Reads the frame's header once and derives every fact; a frame without data gives the defaults.
    static FrameFacts ofVideo(const Vorel::Frame& frame);
};

// The resolution class of a w x h picture from the facts read at queueing.
ResolutionClass resolutionOf(std::uint8_t standardStream, std::uint8_t rawResolution, bool wideD1, int width,
                             int height);

} // namespace Vorel::codec
