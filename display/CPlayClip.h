#pragma once

#include "display/AudioTickRing.h"
#include "display/DecodeWorkers.h"
#include "display/PacingClock.h"
#include "foundation/Spot.h"
#include "media/audio/SoundManager.h"
#include "media/audio/SoundOutput.h"
#include "media/codecs/DrVideoDecoder.h"
#include "media/frame/FrameFacts.h"
#include "media/frame/FrameInfoBase.h"
#include "media/model/GrowableBuffer.h"
#include "media/model/PlayFrameQueue.h"
#include "media/model/ReportedFrameSet.h"
#include "media/model/SpanTimeline.h"
#include "platform/SoundDevice.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Vorel {

class CScreenView;
class PlaybackOwner;
class SetupManager;

// The playback presenter: the Player's listener queues video frames, text-in records and an end marker on the
// video queue and audio frames on the audio queue; the decode workers (DecodeWorkers) take the queued items
// ahead of the video thread and decode, trim and mask each camera's pictures in queue order; the video thread
// takes the items back in queue order, paces them and hands each picture to the screen view; the audio
// thread feeds the sound output block by block; the control thread flushes and stops.
//
// Threads and what they own:
// - decode workers: the adapters of their cameras and their decode buffers (DecodeWorkers);
// - video thread: the pacing clock's counters, the job in hand;
// - audio thread: nothing of its own beyond the sound output calls (the output has its own locks);
// - any thread: the queues (own locks), the tick ring (own lock), the reported sets (own locks);
// - main lock (recursive: markReset re-enters it): pacing reset, speeds, format detection, opening and
//   priming of sound, flushQueues.
// stop() sets one flag that every wait watches (queue sleeps, pacing sleeps, the invalid-frame wait, the
// control and audio waits, the wait for a decode) and joins every thread. A flush cancels the decodes taken
// ahead (waiting for those under way) before it clears the queue.
class CPlayClip {
public:
    using DeviceFactory = std::function<std::unique_ptr<platform::SoundDevice>()>;

    explicit CPlayClip(SetupManager& setup, DeviceFactory devices = platform::createSdlSoundDevice);
    ~CPlayClip();
    CPlayClip(const CPlayClip&) = delete;
    CPlayClip& operator=(const CPlayClip&) = delete;

    // Adapters other than the program's, and a fixed number of decode workers (0: one a core); before start.
    void setDecoderFactory(DecoderSetFactory factory, int workers);
    bool start(PlaybackOwner* owner, CScreenView* view, std::uint32_t cameraMask);
    bool stop();

    // The Player's listener side ("Search" thread): the queue's new size, or a PlayFrameQueue code (kFull:
    // retry in 10 ms). Frames of a channel 32 or above are refused with kNoMemory (skipped). A video frame
    // comes with what its header told (read once by the listener's sink, PlayClipSink); the video thread
    // reads those fields and never the header.
    // cellFill: a frame of the cells' fill after a jump (decoded as any; a target is drawn in its cell only,
    // the current picture, the shown time and the position report stay).
    int pushVideoFrame(const Frame& frame, int isTarget, int verdict, const codec::FrameFacts& facts,
                       bool cellFill = false);
    int pushAudioFrame(const Frame& frame, int verdict, const codec::FrameInfoBase& hints);
    int pushTextIn(const TextInRecord& record);
    // The end marker: the owner's endOfClip gets the scope edge back when the video thread reaches it.
    int pushEndMarker(int scopeEdge);

    void flush();
    void requestFlush();
    void markReset();
    // Drops every queued and taken item (resetPacing: the pacing starts again with the next picture) and
    // returns once no picture taken before it can still be shown. flush() is this with resetPacing. Never
    // called under the view's lock: both wait for a show under way, which holds it (checked where invariant
    // checks are compiled).
    void flushQueues(bool resetPacing = false);
    void setDeinterlaceFilter(unsigned index);
    // The filter last set (UI thread).
    unsigned deinterlaceFilter() const { return deinterlace_; }
    void setPlaySpeed(short value);
    void setFastSpeed(short value);
    void setRecorderModel(int model, int value);
    void setTrimEdges(bool on) { trimEdges_ = on; }
    bool trimEdges() const { return trimEdges_; }
    // The Player's current command, asked by the video thread (the play command last reported when unset).
    void setCommandSource(std::function<int()> source);
    // The owner closed the invalid-frame box of the waiting video frame: the video thread goes on. Ignored
    // while no frame waits.
    void invalidFrameAnswered();
    void resetReportedMarks();
    void clearAudioQueue() { audioQueue_.clear(); }

    int currentPosition();
    Spot timeAtPosition(int seconds);
    SpanTimeline& timeline() { return timeline_; }
    bool soundOpen() const { return soundOpen_; }
    bool soundPlaying() const { return output_.isPlaying(); }
    int defaultAudioCode() const { return defaultAudioCode_.load(); }
    common::SoundOutput& soundOutput() { return output_; }
    common::PlayFrameQueue& videoQueue() { return videoQueue_; }
    const DecodeWorkers& decodeWorkers() const { return workers_; }
    common::PlayFrameQueue& audioQueue() { return audioQueue_; }
    PacingClock& pacing() { return pacing_; }

private:
    class AudioClock;

    bool createDecoders(std::uint32_t cameraMask);
    void deleteDecoders();
    void videoThread();
    void controlLoop();
    void audioThread();
    // Sets what the worker needs of an item taken from the queue (takes no lock).
    void prepareJob(DecodeJob& job, bool singleForward) const;
    // A flush since the job was taken drops it unshown.
    int decodeAndShow(DecodeJob& job);
    // Runs show (making the job's picture current, drawing it) under the show lock, unless a flush came
    // since the job was taken; false when it did.
    template <class Show>
    bool showUnlessFlushed(const DecodeJob& job, Show&& show);
    // The pipeline's current spot and camera: the item's.
    void noteCurrent(const common::PlayFrameItem& item);
    void detectAudioCode(const common::PlayFrameItem& item);
    int playMode() const;
    bool sleepUnlessStopping(int milliseconds);
    // The pacing wait of a taken picture: false when the pipeline stops or is flushed meanwhile.
    bool sleepUntilShowTime(int milliseconds, std::uint32_t flushes);
    // Tells the owner and waits until it answers that the frame's box was closed (or the pipeline stops).
    void reportInvalidVideoFrame();
    bool openSound(const common::AudioFormat& format);
    void feedAudio(const common::PlayFrameItem& item);
    bool primeAudio();
    void reportInvalidFrame(const common::PlayFrameItem& item);
    bool singleCell() const;

    SetupManager& setup_;
    DeviceFactory devices_;
    PlaybackOwner* owner_ = nullptr;
    CScreenView* view_ = nullptr;

    std::recursive_mutex mainLock_;
    common::PlayFrameQueue videoQueue_{common::PlayFrameQueue::kVideoCapacity};
    common::PlayFrameQueue audioQueue_{common::PlayFrameQueue::kAudioCapacity};
    AudioTickRing ticks_;
    common::SoundManager soundManager_;
    common::SoundOutput output_;
    platform::SoundNotifyEvent notify_;
    SpanTimeline timeline_;
    std::array<common::ReportedFrameSet, 32> reported_;

    // Under mainLock_.
    PacingClock pacing_;
    bool pacingReset_ = false;
    std::atomic<bool> soundOpen_{false};
    bool detectFormat_ = true;
    std::atomic<int> defaultAudioCode_{64}; // set by the video thread, read by the UI thread
    bool audioCodeFixed_ = false;
    bool audioCodeDetected_ = false;
    int recorderModel_ = 1000;
    int recorderValue_ = 0;
    bool modelSet_ = false;
    std::atomic<std::uint32_t> smallestAudioTick_{0xFFFFFFFFu};

    // Held while a taken picture becomes the view's current one or is drawn, with the flush count checked
    // first: a flush raises the count under it, so nothing taken before a flush is shown after it.
    std::mutex showMutex_;
    std::atomic<std::uint32_t> flushCount_{0};

    Spot currentSpot_; // under mainLock_
    std::atomic<int> currentChannel_{-1};
    std::atomic<std::uint32_t> lastVideoTick_{0};
    std::atomic<int> lastAudioVerdict_{0};
    std::atomic<bool> trimEdges_{true};
    std::function<int()> commandSource_;
    int lastReportedPosition_ = -1;

    // Set by start, then read by the video thread.
    std::array<std::uint8_t, 32> channelMap_{};
    int channelCount_ = 32;
    std::atomic<unsigned> deinterlace_{1};
    DecoderSetFactory decoderFactory_;
    int workerCount_ = 0;
    // Video thread only.
    std::vector<std::uint8_t> pcm_;

    // Threads.
    DecodeWorkers workers_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> started_{false};
    std::thread video_, control_, audio_;
    std::mutex controlMutex_;
    std::condition_variable controlWake_;
    bool flushRequested_ = false; // under controlMutex_
    std::mutex answerMutex_;
    std::condition_variable answerWake_;
    bool answered_ = false;   // under answerMutex_
    bool frameWaits_ = false; // under answerMutex_: a video frame waits for its box
};

} // namespace Vorel
