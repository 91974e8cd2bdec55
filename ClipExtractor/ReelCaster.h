#pragma once
// The Reelcast export job: writes a new Reelcast, the running player's own executable part followed by a
// freshly formatted image holding the chosen scope and cameras of the open recording. It runs on the
// "Search" worker as five steps: measure the size (a start of its own), then make the file, format the
// storage, copy the recorded data and copy the player (a second start). The new file is written beside
// the target under a temporary name; a completed one has been made durable (fsync of the file and its
// folder) and checked (its image is found at the end of the player part, as a player would look for it,
// and read back as the player reads it, it holds what was copied: ReelcastVerifier.h) before it is renamed
// over the target. A cancelled or failed export deletes only its temporary file, so
// an existing file of the target's name is kept whole. Whatever a step throws fails the job.
//
// The player part is read through a descriptor on the running program taken when the job is made, so a
// program file moved or replaced meanwhile changes nothing.

#include "ClipExtractor/ExportFileOps.h"
#include "ClipExtractor/ReelcastRecorder.h"
#include "foundation/JobControl.h"
#include "foundation/SearchAgent.h"
#include "foundation/TimeRange.h"
#include "storage/image/StorageLayout.h"
#include "storage/model/BankPool.h"
#include "storage/reelcast/ReelcastClipInfo.h"
#include "storage/reelcast/ReelcastStorage.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Vorel {
class StorageGroup;
class ZavroDisk;
} // namespace Vorel

namespace Vorel::clipextractor {

class TrackingHandler;

// What the job reports, on the "Search" thread.
class ReelCasterListener {
public:
    virtual ~ReelCasterListener() = default;
    virtual void stepBegun(int step) = 0;
    virtual void stepDone(int step, bool ok) = 0;
    virtual void askContinue(bool& answer) = 0;
    virtual void measured(uint32_t bytes) = 0;
    virtual void progress(uint32_t percent) = 0;
    virtual void failed(int code) = 0;
    virtual void canceled() = 0;
    virtual void completed() = 0;
};

// Codes of ReelCasterListener::failed.
namespace ReelCastFailure {
inline constexpr int storage = 0;      // the recording or the new image's banks failed
inline constexpr int makeFile = 7;     // the target file could not be made (or is the clip or the program)
inline constexpr int diskBusy = 8;     // another process held the target through every attempt
inline constexpr int format = 9;       // formatting the new image failed
inline constexpr int nothing = 10;     // nothing to copy in the scope
inline constexpr int noRoom = 11;      // the new image refused a record
inline constexpr int unreadable = 12;  // the recording stopped being readable during the copy
inline constexpr int changed = 13;     // the copy met records the measure had not counted
inline constexpr int openPlayer = 14;  // the "executable" section did not open
inline constexpr int writePlayer = 15; // writing, storing or checking the finished file failed
inline constexpr int notHeld = 16;     // the finished file, read back, does not hold what was copied
} // namespace ReelCastFailure

// What each failure code means, in plain words (English), for the message that reports it.
const char* reelCastFailureText(int code);

class ReelCaster;
// What the message of a finished run adds to its text, in plain words (English), empty when nothing: for
// a completed one the frames of the range left out as damaged (how many, first and last time), the frames
// copied whose fingerprints fail and, for a partial copy, the last second the new file holds whole (or its
// last frame, when it holds no second whole); for a failure where reading the recording
// failed (unreadable, changed), the recording and the time; for notHeld, what the new file lacked.
std::string reelCastCompletionNote(const ReelCaster& job);
std::string reelCastFailureNote(const ReelCaster& job, int code);
// The reason the closing message of a failure gives: the code's text and its note, or, where the target's
// own call said why it could not be made or replaced (error 7 or 15), that.
std::string reelCastFailureReason(const ReelCaster& job, int code);

class ReelCaster : public SearchAgent, private ReelcastRecorderListener {
public:
    enum State { Idle = 0, Measure = 1, MakeFile = 2, Format = 3, CopyData = 4, CopyPlayer = 5 };
    enum Mode { NotEnoughSpace = 0, Partial = 1, FullCopiable = 2 };
    static constexpr uint32_t fillBlock = 1u << 16;
    // The new file's size for an image of imageSize bytes: whole blocks of zeros.
    static constexpr uint64_t paddedSize(uint64_t imageSize) {
        return (imageSize + fillBlock - 1) / fillBlock * fillBlock;
    }
    static constexpr int openAttempts = 12;

    // ownProgram: the running program (its executable part is copied); ops: the target's system calls
    // (null: the real ones).
    explicit ReelCaster(const ReelcastClipInfo& sourceInfo, const std::string& ownProgram = "/proc/self/exe",
                        ExportFileOps* ops = nullptr);
    ~ReelCaster() override;

    void setListener(ReelCasterListener* listener) { listener_ = listener; }
    // The message the job shows itself (the target held by another process); the owner answers it on its
    // own thread. None: not shown.
    void setMessageBox(std::function<void(const std::string& text)> show) { messageBox_ = std::move(show); }
    // A file the target may never be (the clip that is open), by its identity; the program always counts.
    void protectFile(const std::string& path);

    // The scope as resolveExportScope (ClipExtractor/ReelcastScope.h) makes it: an end at or past the
    // recording's last second runs to its end.
    void setScope(StorageGroup* group, const TimeRange& scope, uint32_t cameraMask);
    void prepareMeasure(uint32_t capacityLow, uint32_t capacityHigh);
    void prepareCopy(const std::string& path);

    // The owner's pause while it asks whether to stop: the job (and its recorder, which shares the
    // job's control) holds at its next look. False when the new file has already taken the target's
    // place: the export is ending as completed and there is nothing left to stop. The new file replaces
    // the target only while the job is not paused.
    bool pause();
    // Ends the pause.
    void resume();
    // The owner's cancel: the job ends at its next look, its temporary removed, and reports canceled.
    void cancel();
    bool isPaused() const { return control_.paused(); }
    // The job waits on its pause now.
    bool isHolding() const { return control_.holding(); }

    // Written by the owner.
    bool includeTextIn = true;
    int targetKind = 5;
    uint16_t modelCode = 1;
    uint32_t modelVariant = 0;

    int state() const { return state_.load(); }
    int mode() const { return mode_; }
    const TimeRange& scope() const { return scope_; }
    const std::string& targetPath() const { return targetPath_; }
    const StorageLayout& layout() const { return layout_; }
    ReelcastRecorder& recorder() { return recorder_; }
    PasswordRecord& passwordRecord() { return storage_.passwordRecord(); }
    const ReelcastClipInfo& targetInfo() const { return targetInfo_; }
    // Whether this run made its (temporary) file; read with a failure report, after the file is gone.
    bool madeFile() const { return fileMade_; }
    // The executable part of the running program: where an appended image starts, else its size.
    uint64_t exePartSize();
    // The usable capacity (the preset, at most 0x7FFFFFFF).
    uint32_t freeSpace() const;
    // What the dialog tells of the last run: the clip read (its path), where a copy failed with unreadable
    // or changed, the frames of the scope left out as damaged, and, for a partial copy (room ran out and
    // the user went on), up to which frame the new file holds the scope.
    std::string sourceName() const;
    const Spot& failedAt() const { return recorder_.failedAt(); }
    // What the finished file, read back, did not hold of what was copied (with notHeld).
    const std::string& readBackDifference() const { return readBackDifference_; }
    // Why the target could not be made or replaced, as a sentence (empty: no such reason known).
    const std::string& targetProblem() const { return targetProblem_; }
    // The source's read that failed or came short, when the copy failed as unreadable.
    const GroupReadFault& readFault() const { return recorder_.readFault(); }
    const ReelcastRecorder::LeftOut& damagedLeftOut() const { return recorder_.damagedLeftOut(); }
    uint32_t framesPastLayout() const { return recorder_.framesPastLayout(); }
    bool partialCopy() const { return roomRanOut_; }
    // The errno of the folder's sync that failed after the new file took the target's place (0: none):
    // a completed export whose replacement may not survive a power loss.
    int folderSyncError() const { return folderSyncError_; }
    const Spot& copiedUpTo() const { return recorder_.copiedUpTo(); }
    const Spot& wholeUpTo() const { return recorder_.wholeUpTo(); }
    uint32_t framesUnverified() const { return recorder_.framesUnverified(); }
    // Whether path names (through any link) the running program or a protected file.
    bool isProtected(const std::string& path) const;

protected:
    void searchFunc() override;

private:
    // ReelcastRecorderListener
    void measured(uint32_t bytes) override;
    void progress(uint32_t percent) override;
    void notEnoughSpace(const Spot& spot) override;

    void onException(Exception& error) override;
    // The failure code of an exception thrown in a step (exceptionCode: the Exception's, -1 for another).
    static int failureOfStep(int step, int exceptionCode);

    void measureSize();
    void aimRecorder();
    void correctBeginSpot();
    void makeFile();
    bool makeFileForUSBStorage(const std::string& path, uint64_t size);
    void formatStorage();
    void fillInfoRecord();
    void copyRecordedData();
    void copyReelRunner();
    bool finishTarget();
    void closeTarget();
    void deleteTarget();
    void cancelJob();
    void failJob(int code);
    void reportStepProgress(uint32_t percent, uint32_t weight);
    // False when canceled or when the worker asked the job to stop (the program ends); waits while paused.
    bool waitWhilePaused();
    bool stopAsked() const { return control_.canceled() || isStopRequested(); }
    // The worker's stop request (the program ends, or the job's next start) wakes a pause: the job then
    // ends as canceled.
    void onStopRequested() override;
    // Waits while paused; true (and the pause refused from then on) when the new file may take the
    // target's place, false when the job was canceled or stopped meanwhile.
    bool commitUnlessPaused();

    ReelCasterListener* listener_ = nullptr;
    ExportFileOps defaultOps_;
    ExportFileOps* ops_;
    std::function<void(const std::string&)> messageBox_;

    int programFd_ = -1;
    std::string sourcePlayerPath_;
    std::vector<std::pair<uint64_t, uint64_t>> protected_; // (st_dev, st_ino)

    std::atomic<int> state_{Idle};
    int mode_ = NotEnoughSpace;
    bool roomRanOut_ = false; // the last measure met the capacity
    int folderSyncError_ = 0;
    StorageGroup* sourceGroup_ = nullptr;
    TimeRange scope_;
    bool openBegin_ = false; // the scope's begin is at or before the recording's first second
    bool openEnd_ = false;   // the scope's end is at or past the recording's last second
    // Per camera, where its frames begin once the begin moved back to a key frame (ReelcastRecorder).
    std::array<Spot, maxCameras> cameraBegin_{};
    uint32_t cameraMask_ = 0;
    std::string targetPath_;
    uint64_t capacityPreset_ = 0;
    StorageLayout layout_;

    ReelcastRecorder recorder_;
    BankPool banks_{BankPool::defaultBankCount, BankPool::defaultPartitionCount};
    std::unique_ptr<ZavroDisk> disk_;
    TrackingHandler* handler_ = nullptr; // the open disk's, owned by its file manager
    ReelcastStorage storage_{banks_};
    ReelcastClipInfo targetInfo_;
    ReelcastClipInfo sourceInfo_;

    // The temporary file made by this job beside the target: its name, descriptor (kept until the end)
    // and identity.
    std::string workPath_;
    int targetFd_ = -1;
    bool created_ = false;
    uint64_t targetDev_ = 0;
    uint64_t targetIno_ = 0;

    uint32_t total_ = 0;
    uint32_t lastReported_ = 0;

    // The run's pause, cancel and end, shared with the recorder: from prepareMeasure Running, Ended once
    // the rename is under way (pause() refuses), Idle again when the run has reported its end.
    JobControl control_;
    std::atomic<bool> fileMade_{false}; // this run made its temporary file
    std::string readBackDifference_;    // set when the read-back check failed the finished file
    std::string targetProblem_;         // set when the target's own call refused or failed
};

} // namespace Vorel::clipextractor
