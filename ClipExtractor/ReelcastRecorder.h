#pragma once
// Moves the recorded data of one scope of the open recording into a new Reelcast image. It walks the scope
// twice: measuring grows a layout by everything the copy would write (no frame data or text is read) until
// the target's capacity is reached; copying writes the frames of the chosen cameras, the event log, the
// text-in records (when asked for) and one clip record per stretch of each camera into a fresh partition.
// Damaged data stays behind by the player's own rule (playback/DamagedGroupScreen.h): a damaged frame, and
// the inter frames of its camera up to the next key frame; the copy counts them and their times. Both
// walks go in the player's order from the same entry, the first record of the bank before the one where
// the scope begins (by the banks' own ranges), and pass over the same frames as damaged where the
// index alone shows it (an entry that did not read, a size the frame buffer cannot hold, data past the end
// of the source's frame data), so that the estimate holds what the copy writes. A frame whose Spot leaps
// past the scope's end while the frames after it lie inside is outside the scope, not damage (the copy
// counts it with the frames left out, as the player plays it there). A copy stops
// where the estimate ran out of room; a record the estimate did not count, or a read of the source that
// failed or came short (the file layer's read fault: a media error, a file cut meanwhile), fails the copy
// with the time where it happened.
// Every frame keeps its fingerprint byte for byte, and a frame without one is copied without one.

#include "ClipExtractor/ReelcastVerifier.h"
#include "foundation/Spot.h"
#include "foundation/TimeRange.h"
#include "storage/model/StorageGroup.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Vorel {
class JobControl;
class StorageGroup;
class StorageLayout;
struct ReelcastClipInfo;
} // namespace Vorel

namespace Vorel::clipextractor {

class ReelcastSourceTracker;
class ReelcastTargetWriter;

class ReelcastRecorderListener {
public:
    virtual void measured(uint32_t bytes) = 0;
    virtual void progress(uint32_t percent) = 0;
    virtual void notEnoughSpace(const Spot& spot) = 0;

protected:
    ~ReelcastRecorderListener() = default;
};

// Failure codes the recorder throws (as Vorel::Exception named "ReelcastRecorder") and its job reports.
namespace RecorderCode {
inline constexpr int storage = 0;     // the storage layers failed (or a write was refused while measuring)
inline constexpr int nothing = 10;    // nothing to copy, or the storage layers failed with code 0
inline constexpr int refused = 11;    // the new image refused a record while copying
inline constexpr int unreadable = 12; // the source stopped being readable during the copy
inline constexpr int changed = 13;    // the copy met a record the measure did not count
} // namespace RecorderCode

class ReelcastRecorder {
public:
    static constexpr uint32_t bufferSize = 0x80000;

    ReelcastRecorder();
    ~ReelcastRecorder();
    ReelcastRecorder(const ReelcastRecorder&) = delete;
    ReelcastRecorder& operator=(const ReelcastRecorder&) = delete;

    // Set by the job before each walk.
    StorageGroup* sourceGroup = nullptr;
    TimeRange scope;
    uint32_t cameraMask = 0;
    // Per camera, where its frames (pictures and sound) begin: its last key frame before the asked begin
    // when its first picture there is an inter frame (invalid: scope's begin). scope.begin is the earliest
    // of them, so that a camera's lead-in never brings another camera's frames before its own key frame.
    std::array<Spot, maxCameras> cameraBegin{};
    // The scope runs from the recording's first record (its begin is the recording's first second): a frame
    // stored there whose Spot lies before that second is copied in its place.
    bool openBegin = false;
    // The scope runs to the end of the recording (its end is the recording's last Spot).
    bool openEnd = false;
    bool includeTextIn = true;
    ReelcastRecorderListener* listener = nullptr;
    ReelcastClipInfo* infoRecord = nullptr;
    // The job's control (none: never held or canceled): a pause holds the walk at its next record, a
    // cancel ends it there.
    JobControl* control = nullptr;
    // The owner's stop request, which ends a walk as a cancel does (none: never).
    std::function<bool()> stopRequested;
    bool isPaused() const;

    // Sets cameraBegin and moves scope.begin back to the earliest of them: each chosen camera whose first
    // picture the player shows from the begin on is an inter frame begins at its last key frame shown
    // before the begin. The walk enters as the measure and the copy do, with their rules. Throws Exception.
    void findCameraBegins();
    // Grows layout by everything the scope would write (reports notEnoughSpace and stops at the first
    // record that does not fit). Throws Exception on failure.
    void measure(StorageLayout& layout);
    // Writes the scope into a fresh partition of targetGroup; layout is the new image's. Throws Exception.
    void copy(StorageGroup& targetGroup, const StorageLayout& layout);

    uint32_t recordCount() const { return recordCount_; }
    // Frames counted by the last measure, and of them the pictures (sound alone plays nothing: the player
    // starts a clip at its first picture).
    uint32_t framesMeasured() const { return framesMeasured_; }
    uint32_t picturesMeasured() const { return picturesMeasured_; }
    // Frames written by the last copy.
    uint32_t framesCopied() const { return framesCopied_; }
    // The frames of the scope the last copy left out as damaged: how many, the first and last time.
    struct LeftOut {
        uint32_t frames = 0;
        Spot first;
        Spot last;
    };
    const LeftOut& damagedLeftOut() const { return leftOut_; }
    // Of those, the frames the source's frame banks record past the end of its layout's frame section
    // (a damaged layout record: the player cannot read them either).
    uint32_t framesPastLayout() const { return framesPastLayout_; }
    // The latest frame the last copy wrote.
    const Spot& copiedUpTo() const { return copiedUpTo_; }
    // A copy stopped where room ran out: the latest frame it wrote of a second it holds whole (invalid
    // when it holds no second whole).
    const Spot& wholeUpTo() const { return wholeUpTo_; }
    // What the last copy wrote: its frames by stream, its text-in and clip records.
    const CopyTally& copied() const { return copied_; }
    // Frames the last copy wrote whose fingerprints do not verify (copied as they are).
    uint32_t framesUnverified() const { return framesUnverified_; }
    // Where the last copy failed with unreadable or changed.
    const Spot& failedAt() const { return failedAt_; }
    // The read of the source that failed or came short, when the last copy failed with unreadable.
    const GroupReadFault& readFault() const { return readFault_; }

private:
    void measureLoop(ReelcastSourceTracker& source, ReelcastTargetWriter& target);
    void copyLoop(ReelcastSourceTracker& source, ReelcastTargetWriter& target, const StorageLayout& layout);
    // The current frame lies outside the scope: stored before its begin, or leaping past its end.
    bool outside(const ReelcastSourceTracker& source) const;
    // The current record lies before the scope's begin; a frame of a readable entry before its camera's.
    bool beforeBegin(const ReelcastSourceTracker& source) const;
    // The Spot of the first picture the player shows of the recording (invalid: none); sets startPassed_.
    Spot firstShownPicture();
    // Reads the record of a frame stored after the recording's last Spot (see openEnd).
    void checkLate(ReelcastSourceTracker& source) const;
    // False when canceled; waits while paused.
    bool keepGoing() const;
    // A read of the source failed or came short since the job cleared the group's faults (kept in
    // readFault_): the source no longer delivers what was measured.
    bool sourceReadFailed();

    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t recordCount_ = 0;
    uint32_t framesMeasured_ = 0;
    uint32_t picturesMeasured_ = 0;
    // Records the walk has passed from the scope's begin; whether and where the last measure ran out of
    // room, and from which begin.
    uint64_t walkStep_ = 0;
    // The begin by which the last measure entered the recording (ReelcastSourceTracker::firstFrom).
    Spot walkFrom_;
    bool limited_ = false;
    uint64_t walkLimit_ = 0;
    Spot limitBegin_;
    // The end the measure walked to: a copy stopped by the limit tells leaps by it, so that both walks
    // meet the records in the same order.
    Spot limitEnd_;
    // With an open begin, the first picture the player shows: the sound before it that the player passes
    // over as it starts is left out by both walks.
    Spot firstPicture_;
    // With an open begin, where the first key frame the player goes to does not read: the frames of the
    // walk up to it, which the player passes over (0: it shows that picture).
    uint64_t startPassed_ = 0;
    // The earliest and latest frames the last measure counted.
    Spot firstCounted_;
    Spot lastCounted_;
    uint32_t framesCopied_ = 0;
    LeftOut leftOut_;
    uint32_t framesPastLayout_ = 0;
    Spot copiedUpTo_;
    // The latest frame written before the second of copiedUpTo_.
    Spot beforeLastSecond_;
    Spot wholeUpTo_;
    uint32_t framesUnverified_ = 0;
    CopyTally copied_;
    Spot failedAt_;
    // The Spot of the last sound record the copy walked over.
    Spot walkedTo_;
    GroupReadFault readFault_;
};

} // namespace Vorel::clipextractor
