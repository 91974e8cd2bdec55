#pragma once
// One frame queued between the Player's thread and the pipeline's video and audio threads: a copy of the
// frame, its decode hints and its data, so the Player's own buffers can be reused at once.

#include "media/frame/FrameFacts.h"
#include "media/frame/FrameInfoBase.h"
#include "media/model/GrowableBuffer.h"
#include "storage/records/Frame.h"
#include "storage/records/TextInRecord.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vorel::common {

// The Player's fingerprint verdict of a frame, or the mark of a text-in item.
enum class ItemKind : int { none = 0, verified = 1, failed = 2, textIn = 3 };

class PlayFrameItem {
public:
    // Zero bytes kept after every frame's data, so decoders that read a little past a coded picture stay
    // inside the block.
    static constexpr std::uint32_t kSlack = 1024;

    PlayFrameItem() = default;
    // Copyable: copies share the data and the text (nothing is copied again).
    PlayFrameItem(const PlayFrameItem&) = default;
    PlayFrameItem& operator=(const PlayFrameItem&) = default;
    PlayFrameItem(PlayFrameItem&&) noexcept = default;
    PlayFrameItem& operator=(PlayFrameItem&&) noexcept = default;

    // Copies the frame, the flags and the hints, and the frame's data into a new buffer of its own (when the
    // frame has data and a size). False, with the item holding no data, when the buffer could not be had:
    // the caller skips the frame.
    bool fill(const Frame& frame, bool isTarget, ItemKind kind, const codec::FrameInfoBase& hints);
    // A video frame with everything its header told when it was queued (codec::FrameFacts).
    bool fill(const Frame& frame, bool isTarget, ItemKind kind, const codec::FrameFacts& facts);
    // A text-in item: the record (its text pointer cleared) and a copy of its text, at most the record's
    // 51,200 bytes. The item's frame carries the record's time.
    bool fillTextIn(const TextInRecord& record, bool isTarget);

    // The record of a text-in item with its text pointer on the item's own copy; valid while the item (or a
    // copy of it) lives.
    TextInRecord textInRecord() const;
    const std::string& text() const;

    // Bytes the item holds (data with slack, and text): what the queues count against their byte cap.
    std::uint64_t heldBytes() const;

    // frame.data points into the item's data buffer (or is null); frame.size is the source frame's.
    Frame frame;
    bool isTarget = false;
    // A frame of the cells' fill after a jump: a target is drawn in its cell without becoming the picture
    // on screen (the shown time and position stay).
    bool cellFill = false;
    ItemKind itemKind = ItemKind::none;

    // Decode hints, as the frame-header interpreter found them.
    std::uint8_t mpeg4Switch = 0;
    std::uint8_t fieldPair = 0;
    std::uint8_t frameKind = 255;
    std::int16_t codec = -1;
    std::uint8_t rawAspect = 0;
    std::uint8_t deinterlace = 0;
    std::uint8_t progressive = 0;
    std::uint8_t interlaced = 0;
    std::uint8_t stackedFields = 0;
    codec::CropRect cropRect;
    std::uint8_t rateHint = 0;

    // The header's other facts, read once with the hints when a video frame is queued (codec::FrameFacts);
    // the defaults for items filled from hints alone.
    codec::RecorderFrameHeader::Result header = codec::RecorderFrameHeader::Result::None;
    bool recorderHeader = false;
    std::array<char, 4> platformTag{};
    std::int32_t payloadOffset = 0;
    bool wideD1 = false;
    std::uint8_t standardStream = 0;
    std::uint8_t rawResolution = 0;
    std::vector<codec::CellMask> cellMasks;

    // The resolution class of the item's picture at the frame's size (after decoding: the decoded size).
    codec::ResolutionClass resolution() const {
        return codec::resolutionOf(standardStream, rawResolution, wideD1, frame.extWord1, frame.extWord2);
    }

    TextInRecord textIn; // text-in items only; its text pointer is null, the text is text()

    // Owned jointly by every copy of the item; the last one frees it.
    SharedBuffer data;

private:
    void copyHints(const codec::FrameInfoBase& hints);

    std::shared_ptr<const std::string> text_;
};

} // namespace Vorel::common
