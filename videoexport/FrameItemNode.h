#pragma once
// One frame on its way from the export's Player to the writer thread: a copy of the frame with its own
// data and the facts its recorder header gave (decode hints, payload offset, cell masks), read once when
// the Player's listener queued it.

#include "media/frame/FrameFacts.h"
#include "storage/records/Frame.h"

#include <cstdint>
#include <vector>

namespace Vorel::savevideo {

class FrameItemNode {
public:
    static constexpr std::uint16_t endMarkerCamera = 0xFFFF;
    static constexpr std::uint32_t kSlack = 1024; // zero bytes after the data for decoders that read ahead

    FrameItemNode() = default;
    FrameItemNode(const FrameItemNode&) = delete;
    FrameItemNode& operator=(const FrameItemNode&) = delete;

    // Copies the frame and its data (size + 1,024 bytes, none for a size of 0) and the facts. False when
    // the data could not be had (the caller drops the item).
    bool fill(const codec::FrameFacts& facts, const Frame& frame, std::uint16_t camera, bool isTarget,
              int verdict);

    bool isEndMarker() const { return camera == endMarkerCamera; }

    Frame frame; // frame.data points into data (or is null)
    std::vector<std::uint8_t> data;
    std::uint16_t camera = endMarkerCamera;
    std::uint8_t verdict = 0; // 0 none, 1 good, 2 failed
    bool isTarget = false;    // false: only rebuilds a later target frame
    // A picture whose recorded time leaps out of order or out of the range: it keeps its place among its
    // second's pictures but is only decoded (its camera's next pictures build on it), never drawn.
    bool leftOut = false;
    codec::FrameFacts facts;
};

} // namespace Vorel::savevideo
