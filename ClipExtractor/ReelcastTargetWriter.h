#pragma once
// Where an export's records go. With a target group they are written into one fresh partition of the
// group's writer storage, through one frame, text-in, event-log and clip writer. Without a group nothing
// is written: the writer grows a layout estimate by what each record would take, and fills the clip
// information's camera mask and recorded seconds, so that the image can be sized before it is made.
//
// Either way each camera's frames are gathered into clips: a clip is one continuous stretch of a camera,
// closed by a new clock generation or by a gap of a whole minute or more in that camera's frames. The
// pending clips are written (or counted) together, sorted by their end, whenever one of them closes, and
// at the final flush.

#include "ClipExtractor/GatheringFrameWriter.h"
#include "foundation/Spot.h"
#include "storage/banks/ClipWriter.h"
#include "storage/banks/EventLogWriter.h"
#include "storage/banks/FrameWriter.h"
#include "storage/banks/TextInWriter.h"
#include "storage/image/StorageLayout.h"
#include "storage/records/BankType.h"
#include "storage/records/ClipRecord.h"

#include <array>
#include <cstdint>

namespace Vorel {
class Partition;
class StorageGroup;
struct EventLogRecord;
struct Frame;
struct ReelcastClipInfo;
struct TextInRecord;
} // namespace Vorel

namespace Vorel::clipextractor {

class ReelcastTargetWriter {
public:
    // Why the last write gave false.
    enum class Refusal {
        None,
        NotOpen,
        BadCamera,   // a frame whose camera channel is 32 or more: no camera of ours
        NoRoom,      // measuring: the estimate would pass the layout's capacity limit
        WriteFailed, // writing: a bank writer refused the record or failed
        BadTime,     // a record whose Spot is not valid: it could become a bank's begin or a partition's key
    };

    ReelcastTargetWriter() = default;
    ~ReelcastTargetWriter();
    ReelcastTargetWriter(const ReelcastTargetWriter&) = delete;
    ReelcastTargetWriter& operator=(const ReelcastTargetWriter&) = delete;

    // A group to write into, or null to measure. Measuring clears the estimate and the seconds count.
    void attach(StorageGroup* targetGroup);
    // Writing: takes the group's writer storage, a partition and four free banks of that storage, and hangs
    // the writers on them; false (everything given back) when any of that fails. Measuring: the layout
    // starts from its default values. Either way no clip is pending afterwards.
    bool open();
    // Writing: flushes, hangs the writers off and releases the group's writer. Measuring: the recorded
    // seconds go into the clip information, which is then forgotten.
    void close();
    // Closes when open; forgets the group and the partition.
    void detach();

    // The record is copied; the caller's stays as it was. False, with refusal() saying why, when it was
    // neither written nor counted.
    bool writeFrame(const Frame& frame, FrameWriter::Seal seal = FrameWriter::Seal::sign);
    bool writeEventLog(const EventLogRecord& record);
    bool writeTextIn(const TextInRecord& record);
    // Writes the pending clips, then flushes the writers that received records, each with its bank record.
    bool flush();

    // Measuring: the estimate, grown by every record counted. Set it after open; open resets it.
    StorageLayout& layout() { return layout_; }
    const StorageLayout& layout() const { return layout_; }
    void setLayout(const StorageLayout& layout) { layout_.assign(layout); }
    // Measuring: the record whose camera mask and recorded seconds the walk fills; null for none.
    void setInfoRecord(ReelcastClipInfo* info) { infoRecord_ = info; }

    // Writing: the clip records the clip bank holds.
    uint32_t clipsWritten() const { return clipsWritten_; }

    bool isOpen() const { return open_; }
    bool isMeasuring() const { return targetGroup_ == nullptr; }
    Refusal refusal() const { return refusal_; }
    static const char* refusalText(Refusal refusal);

private:
    // A new generation closes every pending clip; for a frame, a whole minute or more between the
    // camera's last frame and this one does too.
    bool noteRecordTime(int camera, const Spot& spot);
    // Whether a video frame of the camera at spot starts a new clip (measuring counts it then).
    bool opensClip(int camera, const Spot& spot) const;
    bool flushClips();
    // Measuring: adds the spot to the recorded seconds (runs of frames less than 10 seconds apart).
    void noteSeconds(const Spot& spot);
    void finishSeconds();
    bool refuse(Refusal why);
    // What a failed write or count is called: out of room while measuring, a failed write otherwise.
    Refusal failedWrite() const;
    void giveBack(Bank** banks, uint32_t count);

    StorageGroup* targetGroup_ = nullptr;
    Partition* partition_ = nullptr;
    GatheringFrameWriter frameWriter_;
    TextInWriter textInWriter_;
    EventLogWriter eventLogWriter_;
    ClipWriter clipWriter_;

    // One pending clip per camera; channel 255 while it holds no stretch.
    std::array<ClipRecord, maxCameras> clips_{};
    int64_t lastGeneration_ = -1;
    uint16_t firstFrameBank_ = 0xFFFF;

    StorageLayout layout_;
    ReelcastClipInfo* infoRecord_ = nullptr;
    Spot segmentBegin_;
    Spot segmentLast_;
    uint32_t totalSeconds_ = 0;

    bool open_ = false;
    Refusal refusal_ = Refusal::None;
    uint32_t clipsWritten_ = 0;
};

} // namespace Vorel::clipextractor
