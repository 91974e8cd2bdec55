#pragma once
// The video export engine: the frames the export's Player plays go through a bounded queue to one writer
// thread, which sorts them per camera and per second, spreads each camera's frames of a second over 30
// ticks at their own times from the second's start, composes the grid picture (PseudoScreen) and writes
// it at each tick where a camera drew, then that second's sound and silence to the second's end; after
// every second it checks free space and size, splits or ends.
//
// Threads and who owns what:
// - UI thread: start, stop, the setters (the size settings only between start and the first second).
// - Player's thread: pushFrame and pushAudio only; they touch the queue and the sound buffers (each
//   locked) and the accepting flag.
// - Writer thread: everything else while the export's job control runs: camera buffers, composer, sink,
//   sound manager, the per-file counters. start sets them up before the thread starts; stop joins it
//   before it touches them again.
// The writer's life is its job control (foundation/JobControl.h): hold is its pause, stop its stop, and
// the writer's own end claims the end. The writer stops cooperatively: it looks at the control at every
// item and tick, so stop returns within one picture's decode and encode; a hold waits on the control's
// condition, woken by the release and by stop.
//
// Invariants: (1) within a file, picture positions strictly increase and the first is 0, and a picture's
// position is its time in the file, as its sound's; (2) audio of a file never passes bytes-per-second x
// (seconds + 1); (3) a failed write, trailer or close ends the export as a failure, never as finished(0)
// or finished(4); (4) a file's video lasts to the end of its last second (or to where a split ended it);
// (5) every end of the writer goes through finish, which makes the export's one report; an export that
// stop() ends makes none: finish reports only after it claimed the end, which a stop that came first
// refuses (and stop's answer tells its caller whose end it was).

#include "foundation/JobControl.h"
#include "foundation/TimeRange.h"
#include "media/audio/SoundManager.h"
#include "videoexport/ArkSaverAVI.h"
#include "videoexport/CameraBuffer.h"
#include "videoexport/FrameQueue.h"
#include "videoexport/PseudoScreen.h"
#include "videoexport/SaveFileManager.h"
#include "videoexport/SoundBufferManager.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Vorel::savevideo {

class CodecInfoManager;
class PreviewSink;

// Called by the writer after each second it wrote, with the seconds written and what says the export
// ended; the Player is held back while it runs. Read as an export starts; none by default.
using SecondWrittenHook = std::function<void(std::uint32_t secondsDone, const std::function<bool()>& ended)>;
void setSecondWrittenHook(SecondWrittenHook hook);

// The engine's reports, made on the writer thread (error also on start's caller).
class SaveVideoListener {
public:
    virtual void progress(std::uint8_t percent) = 0;
    virtual void written(std::uint32_t bytes, std::uint32_t seconds) = 0;
    virtual void error(const ArkSaverException& exception) = 0;
    // 0 done; 1 size limit reached without splitting; 2 free space low or a picture could not be written;
    // 4 done with the audio track switched off; 5 (kNoPicture) nothing of the chosen cameras to write:
    // the file was deleted; 6 (kSourceFailed) the clip could not be read further: what was read before
    // is in the file (deleted when that is no picture).
    virtual void finished(int code) = 0;

protected:
    ~SaveVideoListener() = default;
};

struct SaveVideoConfig {
    std::uint32_t cameraMask = 0;
    int width = 640;
    int height = 480;
    CodecInfoManager* codecs = nullptr;
    PreviewSink* owner = nullptr;
    Rect previewRect{0, 0, 320, 240};
    bool floating = true;
    bool showPreview = false;
    bool livePreview = false;
    bool withAudio = false;
    std::uint32_t audioFormat = 64;
};

class SaveVideoMain {
public:
    static constexpr std::uint32_t kLowSpace = 2048000;
    static constexpr std::uint32_t kDefaultSizeLimit = 2048000000u;
    static constexpr std::uint8_t kEndMarker = 0xFF;
    static constexpr int kNoPicture = 5;
    static constexpr int kSourceFailed = 6;

    explicit SaveVideoMain(std::unique_ptr<AviSink> sink = std::make_unique<ArkSaverAVI>(),
                           FreeSpaceQuery space = FreeSpaceQuery::system());
    ~SaveVideoMain();
    SaveVideoMain(const SaveVideoMain&) = delete;
    SaveVideoMain& operator=(const SaveVideoMain&) = delete;

    // The scope the export's Player plays for the scopes a search found (the first's begin to the last's
    // end): to the end of the last picture's second, so the range's sound after that picture is in it;
    // open (to the recording's end) when the range's To lies at or past the recording's last second, so
    // that all of its sound is, also what is stamped in the second after its last picture.
    static TimeRange scopeToPlay(const TimeRange& first, const TimeRange& last, bool toTheEnd = false);

    bool start(const std::string& path, const SaveVideoConfig& config);
    // Ends an export at any time. keepFile false: the open file is discarded (an older file of its name
    // stays as it was). Afterwards lastClosed() tells what the last file close left. True when this stop
    // ended a running export (which then reports nothing); false when the writer's own end came first
    // (its one report is made) or nothing ran.
    bool stop(bool keepFile = true);
    void setTimeRange(const TimeRange& range);
    void setListener(SaveVideoListener* listener) { listener_ = listener; }
    void setSmoothScaling(bool on);
    void showPreview(bool on) { composer_.showPreview(on); }
    void setLivePreview(bool on) { composer_.setLivePreview(on); }
    // Removes the current file: discards it while open, else deletes it when this export kept it.
    void deleteCurrentFile();
    // What the last close of an export file left (its name, whole or partial and its seconds, or
    // removed, and the failure's code). Read on the UI thread after stop.
    const ClosedFile& lastClosed() const { return lastClosed_; }
    // The first file of this export that is in place but whose folder could not be made durable
    // (folderSyncError set), else a ClosedFile of kind None. Read on the UI thread after stop.
    const ClosedFile& notDurable() const { return notDurable_; }
    void setSizeLimit(std::uint32_t bytes) { sizeLimit_ = bytes; }
    // The free-space query of the checks after every second (UI thread, before start).
    void setFreeSpaceQuery(FreeSpaceQuery query) { files_.setFreeSpaceQuery(std::move(query)); }
    void setSplitFiles(bool on) { splitFiles_ = on; }
    // Asked while a push waits for room: true gives the frame up (the Player was asked to stop).
    void setStopCheck(std::function<bool()> check) { stopCheck_ = std::move(check); }
    // While on, the writer waits before its next picture and before its end (UI thread; a question
    // about stopping is open). stop() ends a held export; start() releases the hold.
    void hold(bool on) {
        if (on)
            control_.pause();
        else
            control_.resume();
    }
    // The clip could not be read further (the Player's thread): the frames taken so far are written and
    // the export ends with finished(kSourceFailed), the file kept as a partial. Frames offered after it
    // are refused.
    void sourceFailed();

    // The answer to one offer of a frame.
    enum class Offer { Taken, Full, Refused };

    // On the Player's thread: one try, no wait. Refused once the export stopped taking frames; Full while
    // the queue is at its limit (the caller retries). The facts are the frame's header as read once when
    // it was played; the end marker (camera kEndMarker) carries none.
    Offer offerFrame(const Frame& frame, std::uint8_t camera, bool isTarget, int verdict,
                     const codec::FrameFacts& facts);
    // The same with the header read here and a retry every 10 ms while the queue is full. False when the
    // frame was given up: the export stopped, or the stop check said so while the queue was full.
    bool pushFrame(const Frame& frame, std::uint8_t camera, bool isTarget, int verdict);
    void pushAudio(const Frame& frame, std::uint8_t camera, int verdict);
    // The range's first sound frame, handed over after start and before the Player plays (UI thread):
    // the writer takes its format before any picture, so the file's audio stream, and with it the file's
    // header, is made at once instead of after the header had to be written without it.
    void expectSound(const Frame& first);

    // Sound asked for that the files lack, as the last export ended: none reached the engine, it could
    // not be stored (it came after the file's header, or its format cannot be written), or the track
    // ended when the recorder's sound format changed. None when sound was not asked for or is there.
    enum class SoundLoss { None, NoneRecorded, NotStored, Ended };
    SoundLoss soundLoss() const;

    // What the last export left out of its files: pictures and sound frames the Player played whose
    // recorded times leap out of order or out of the range (each left out without moving the others).
    struct LeftOut {
        std::uint32_t pictures = 0;
        std::uint32_t sound = 0;
        bool any() const { return pictures != 0 || sound != 0; }
    };
    LeftOut leftOut() const { return {picturesLeftOut_.load(), soundLeftOut_.load()}; }
    // Seconds without a picture between two pictures of one generation that the file still gives their
    // time (the last picture held, their sound written); a longer pause of the recording is left out.
    static constexpr std::int64_t kHeldGapSeconds = 10;

    bool isRunning() const { return control_.running(); }
    bool isAccepting() const { return accepting_.load(); }
    PseudoScreen& composer() { return composer_; }
    const SaveFileManager& files() const { return files_; }
    std::uint32_t sizeLimit() const { return sizeLimit_; }
    bool splitFiles() const { return splitFiles_; }

private:
    bool openAviFile(const std::string& path);
    void startWriter();
    void stopWriter();
    void writerLoop();
    // A target picture (or, while one waits, any item) in the order the Player played them: into the
    // second being collected, left out, or held until the pictures after it tell whether it opens the
    // next second or leaps. False when the export ended.
    bool take(std::unique_ptr<FrameItemNode> item);
    // Ends the second being collected and opens the one of `at` (with the seconds between, up to
    // kHeldGapSeconds); false when the export ended.
    bool openSecond(const Spot& at);
    // The pictures held by take open the next second; false when the export ended.
    bool openPendingSecond();
    // A picture whose time leapt: left out, its place before the next picture taken.
    void leaveOut(std::unique_ptr<FrameItemNode> item);
    // The pictures left out (and the items after them) go before the picture about to be taken.
    void placeUnplaced();
    // The picture's time lies outside the range the export was given.
    bool outsideRange(const Spot& at) const;
    void composeSecond();
    // The sound of the second about to be composed, decoded before its pictures so that a file that
    // ends within the second takes its part of it; none when the second has none.
    void takeSecondSound(std::int64_t second, std::uint32_t generation);
    // That sound up to byte upTo of it, then silence until the file's sound reaches target bytes. False
    // when a write ended the export or met the limit.
    bool writeSecondSound(std::size_t upTo, std::int64_t target);
    // The rest of the second's sound and silence to the end of the second, once it is composed; its
    // sound past the second's end is kept for the next second.
    void finishSecondSound();
    // At the range's end: the sound kept past the last second's end, and that of the second after it.
    void writeSoundAfterTheLastSecond();
    // The sound's clock starts at the first picture of the range (again at a new generation's first).
    void noteSoundClock(const Frame& picture);
    // Where a sound frame recorded at `at` starts in the sound of the second being taken: its ticks from
    // the second's start in bytes, or the end of the sound before it when that is later (or the frame's
    // time is not one of the second). kSoundLeaps when its ticks lie half a second or more outside its
    // second while those of the pictures keep to theirs: its time leapt, and it is left out.
    std::size_t soundOffsetInSecond(const Spot& at) const;
    // The ticks of `at` from the start of the clock's first second, and from the start of its own second
    // by its time; none without the clock (another generation).
    std::optional<std::int64_t> ticksFromClock(const Spot& at) const;
    std::optional<std::int64_t> ticksInSecond(const Spot& at) const;
    static constexpr std::size_t kSoundLeaps = static_cast<std::size_t>(-1);
    // The current file ends at a tick of the second being composed: its sound and its last picture reach
    // that time. False when the export ended.
    bool endFileAt(int tick);
    // The sound bytes of `ticks` thirtieths of a second, in whole blocks.
    std::int64_t soundBytesAt(std::int64_t ticks) const;
    // The sound bytes a file holds up to a position of its video.
    std::int64_t soundAt(std::int64_t position) const;
    // The size a picture may bring the file to: the second's sound still to come and the file's end keep
    // their room.
    std::uint64_t pictureLimit() const;
    bool writeSilence(std::int64_t bytes);
    bool writePcm(const std::uint8_t* pcm, std::size_t bytes);
    void checkFileSize();
    void reportProgress(std::int64_t t);

    // Every way the writer ends an export: the end marker (Range), the size limit without splitting,
    // free space below kLowSpace, a picture, sound, trailer or close that failed, the next split file
    // that could not be opened (its error is already told), the clip that could not be read.
    enum class End { Range, Limit, LowSpace, WriteFailed, OpenFailed, SourceFailed };
    // The one end of the writer (its thread): waits while held, then closes the file (a file of the range
    // or of a read failure without a picture is discarded) and makes the one report. A failure of the
    // file (avError, else the close's) is finished(2) when the disk is full, else error(kUnknown) with
    // its code; otherwise finished with why's code. Nothing when a stop came first.
    void finish(End why, int avError = 0);
    // Closes the current file and opens the next split file; false (the export ended) when either fails.
    bool splitNow();
    // A write that the size limit refused: a split, or the end with code 1 without splitting. False when
    // the export ended.
    bool onLimit();
    int closeFile();
    void createAudioStream();
    // The sound format from a second's (or the range's) first sound frame while none is set; the audio
    // stream is made once it is.
    void takeSoundFormat(const Frame& head);
    void switchAudioOff(SoundLoss why);

    // Set up by start (UI thread, writer not running); then the writer's.
    PseudoScreen composer_;
    common::SoundManager sound_;
    CameraBufferManager cameraBuffers_;
    SoundBufferManager soundBuffers_;
    FrameQueue queue_;
    SaveFileManager files_;
    std::unique_ptr<AviSink> avi_;
    SaveVideoListener* listener_ = nullptr;
    CodecInfoManager* codecs_ = nullptr;
    std::function<bool()> stopCheck_;

    std::atomic<std::uint32_t> cameraMask_{0};
    int width_ = 640, height_ = 480;
    std::string outputPath_;
    int cameraCount_ = 0;
    std::array<std::uint8_t, 32> cameraList_{};
    std::atomic<bool> accepting_{false};
    std::atomic<bool> audioOn_{false};
    bool audioSwitchedOff_ = false;
    bool audioStream_ = false; // the current file has its audio stream
    bool withAudio_ = false;
    bool audioStreamMade_ = false;         // some file of the export got its audio stream
    SoundLoss soundCut_ = SoundLoss::None; // why the track was switched off
    std::atomic<bool> soundSeen_{false};   // a sound frame of the export's cameras was taken
    PackedTime lastTime_ = PackedTime::invalid();
    std::uint32_t lastGeneration_ = 0;
    // Picture positions: a second's tick t lands at 30 x secondsInFile_ - origin_ + t, so a file's first
    // picture is at 0. origin_ is the tick its first second began the file at (0 unless a size-limit split
    // came within a second).
    std::int64_t origin_ = 0;
    // Where the current file's video ends: after its last whole second, or after its last picture when
    // the export stopped inside a second.
    std::int64_t videoEnd_ = 0;
    std::vector<std::uint8_t> secondPcm_;  // the sound of the second being composed, from its start
    std::size_t secondPcmDone_ = 0;        // of it, the bytes already written
    std::vector<std::uint8_t> soundCarry_; // sound of the seconds before that runs past their end
    // Sound frames are placed by their ticks against the first picture of the range, which is the start
    // of the file's first second; the ticks' rate is play's (by picture height and recorder model).
    struct SoundClock {
        bool set = false;
        std::uint32_t generation = 0;
        std::int64_t second = 0;
        std::uint32_t tick = 0;
        std::int64_t ticksPerSecond = 50;
    };
    SoundClock soundClock_;
    bool clockHolds_ = false; // the last picture taken lay within its second by its ticks
    // Pictures after the second being collected, held until enough follow to tell whether the first of
    // them opens the next second or leaps out of order (FrameTracker::leapLookahead).
    std::deque<std::unique_ptr<FrameItemNode>> pending_;
    int pendingPictures_ = 0;
    std::deque<std::unique_ptr<FrameItemNode>> unplaced_; // left out, waiting for the next picture
    bool soundTaken_ = false; // a second's sound was taken: sound dropped before it is no left out
    std::atomic<std::uint32_t> picturesLeftOut_{0};
    std::atomic<std::uint32_t> soundLeftOut_{0};
    int defaultAudioFormat_ = 64;
    // Set on the UI thread when the scope search ends, while the writer may already report progress.
    mutable std::mutex rangeLock_;
    std::int64_t beginTime_ = 0, endTime_ = 0, span_ = 0;
    std::uint8_t lastPercent_ = 255;
    std::uint64_t bytesWritten_ = 0;
    std::uint32_t secondsDone_ = 0;
    std::uint32_t secondsInFile_ = 0;
    std::uint32_t picturesInFile_ = 0;
    bool splitFiles_ = true;
    bool splitDue_ = false; // a write failed at or above the size limit: the size check splits
    bool limitDue_ = false; // a sound write met the size limit: the size check splits
    bool keptAny_ = false;  // a file of this export was kept (an older series' rest then goes)
    bool seriesOpen_ = false;
    ClosedFile lastClosed_;
    ClosedFile notDurable_;
    std::atomic<bool> smoothScaling_{true};
    std::uint32_t sizeLimit_ = kDefaultSizeLimit;
    std::vector<std::uint8_t> pcm_, silence_;
    std::mutex expectedLock_;
    std::unique_ptr<FrameItemNode> expectedSound_; // from expectSound, for the writer

    std::mutex lock_; // held by stop
    std::thread writer_;
    // Running from the writer's start to its end (Ended: finish claimed it) or to a stop (Stopped).
    JobControl control_;
    SecondWrittenHook secondWritten_; // the hook as the export started
};

} // namespace Vorel::savevideo
