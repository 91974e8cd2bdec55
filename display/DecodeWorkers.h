#pragma once

#include "display/PictureBytes.h"
#include "media/codecs/DecodeRequest.h"
#include "media/codecs/DrVideoDecoder.h"
#include "media/model/PlayFrameItem.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Vorel {

namespace common {
class PlayFrameQueue;
}

// The adapters one decode worker owns, indexed by the item's codec (0 ML-JPEG, 1 MPEG-4, 2 JPEG, 3 H.264),
// each over every camera index of the pipeline.
using DecoderSet = std::array<std::unique_ptr<codec::DrVideoDecoder>, 4>;
using DecoderSetFactory = std::function<DecoderSet(int channelCount)>;

// The program's adapters; H.264 single-threaded unless a job asks for two threads.
DecoderSet makeDecoderSet(int channelCount);

// One queued item on its way to the video thread, in the order it was queued.
struct DecodeJob {
    // Where the job is (under the workers' lock):
    //   spare     not in the window (made, given back, or dropped by a cancel)
    //   waiting   in the window, in its camera's worker's list
    //   decoding  in the window, its worker decoding it
    //   dropped   in the window, taken off its worker's list by a cancel that waits for the decodes under way
    //   decoded   in the window or handed over: the picture is the item's
    //   failed    in the window or handed over: the decode failed, the cell keeps its picture
    //   plain     in the window or handed over: nothing to decode (text-in, end markers, no data)
    // The last three are ready: the video thread may take the job. Transitions: spare -> waiting ->
    // decoding -> decoded or failed; spare -> plain; waiting -> dropped -> spare; any ready -> spare.
    enum class State : std::uint8_t { spare, waiting, decoding, dropped, decoded, failed, plain };

    common::PlayFrameItem item;

    // Set by the video thread as the item is taken from the queue.
    bool decode = false;     // a video frame with data: decoded by its camera's worker
    int camera = 0;          // the camera's index among the pipeline's cameras (its adapter channel)
    bool twoThreads = false; // an H.264 key frame may start its decoder with two threads
    bool trim = false;       // trim the picture's edges by the item's margins
    std::uint16_t announcedWidth = 0, announcedHeight = 0; // the item's size before decoding
    std::uint32_t flushes = 0; // the pipeline's flush count when the item was taken: a later flush drops it

    // Set by the worker: in state decoded, picture holds the item's picture, whose size is then in
    // item.frame.extWord1/2.
    PictureBytes picture;
    State state = State::spare;

    bool ready() const { return state == State::decoded || state == State::failed || state == State::plain; }
};

// Decodes the job's item with the worker's adapters into job.picture: the item's fields (payload offset,
// codec, size, hints) set the request; trimmed and masked. False is a failed decode.
bool decodeJob(DecoderSet& decoders, DecodeJob& job, codec::DecodeRequest& request,
               std::vector<std::uint8_t>& trimWork);

// The pipeline's decode workers and the window of items taken from the video queue ahead of the video
// thread. Each camera index belongs to one worker (index modulo the worker count), so a camera's frames
// decode one after another in queue order on the same adapters; the video thread gets the items back in
// queue order. The window holds at most capacity() items (so at most that many decoded pictures wait),
// and its jobs with their picture buffers are reused.
//
// Locks: one mutex for the window, the workers' job lists and the spare jobs. The video queue's lock is
// taken under it (refill, cancel's clear); no other lock is taken under it and workers take none while
// they decode, so a cancel may be called with any of the pipeline's or the view's locks held.
//
// Invariants (checked by checkState after each transition where invariant checks are compiled):
//   (1) every job in the window is waiting, decoding, dropped or ready; every spare job is spare;
//   (2) a worker's list holds only waiting jobs of the window, and every waiting job is in one list;
//   (3) the decodes under way (running_) are the window's decoding jobs;
//   (4) a window holds at most capacity() jobs, and dropped jobs only while a cancel runs.
class DecodeWorkers {
public:
    static constexpr int kMostWorkers = 4;
    static constexpr int kAheadPerWorker = 4;
    // How often the video thread, waiting for the first item, takes what was queued meanwhile.
    static constexpr std::chrono::milliseconds kRefillPeriod{2};

    DecodeWorkers() = default;
    ~DecodeWorkers();
    DecodeWorkers(const DecodeWorkers&) = delete;
    DecodeWorkers& operator=(const DecodeWorkers&) = delete;

    // One a core this process may run on, at most kMostWorkers and at most one a camera.
    static int defaultCount(int cameras);

    // Starts `workers` threads (at least 1), each with its own adapters from factory over channelCount
    // cameras, the deinterlace method set on every channel. False when no thread could be started.
    bool start(int workers, int channelCount, unsigned deinterlace, const DecoderSetFactory& factory);
    // Makes every wait return (the video thread's in next, the workers' own); stop() then joins.
    void requestStop();
    // Joins the workers and drops the window and the adapters.
    void stop();

    // Video thread. Moves queued items into the window while it has room (prepare, which must take no
    // lock, sets each job's decode fields; a job to decode goes to its camera's worker), then waits until
    // the window's first item is ready, taking what is queued meanwhile every kRefillPeriod, and hands it
    // over. Null when nothing is queued, on a cancel that emptied the window, and on a stop.
    std::unique_ptr<DecodeJob> next(common::PlayFrameQueue& queue,
                                    const std::function<void(DecodeJob&)>& prepare);
    // Gives a job taken by next back for reuse (its picture buffer with it).
    void recycle(std::unique_ptr<DecodeJob> job);

    // Any thread: drops the window's items not yet decoded, waits for the decodes running to end, drops
    // the rest and then runs clear (the queue's clear) before the video thread takes anything new.
    void cancel(const std::function<void()>& clear);

    // Applied by each worker before its next decode.
    void setDeinterlace(unsigned index);

    int workerCount() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(workers_.size());
    }
    int capacity() const {
        std::lock_guard lock(mutex_);
        return capacity_;
    }
    // True from the start of a cancel until it ends, and from a stop on: the video thread takes nothing
    // new and hands nothing over.
    bool holding() const {
        std::lock_guard lock(mutex_);
        return stopping_ || cancelling_ > 0;
    }
    // The jobs next handed over and not yet given back (the one the video thread paces and draws).
    int handedOut() const {
        std::lock_guard lock(mutex_);
        return handedOut_;
    }
    // True when nothing is taken ahead and every job next handed over was given back.
    bool idle() const {
        std::lock_guard lock(mutex_);
        return window_.empty() && handedOut_ == 0;
    }

    // Checks the invariants above (under the lock); aborts when one is broken. Nothing in builds without
    // invariant checks.
    void checkState() const;
    // Test hook: breaks invariant (1), as a lost transition would, so that a death test sees the check fire.
    void breakSpareForTest();

private:
    struct Worker {
        DecoderSet decoders;
        std::deque<DecodeJob*> jobs; // under mutex_
        std::condition_variable wake;
        std::atomic<int> pendingDeinterlace{-1};
        int channelCount = 0;
        codec::DecodeRequest request;
        std::vector<std::uint8_t> trim;
        std::thread thread;
    };

    void run(Worker& worker);
    void checkStateLocked() const;
    void refillLocked(common::PlayFrameQueue& queue, const std::function<void(DecodeJob&)>& prepare);
    std::unique_ptr<DecodeJob> takeSpareLocked();

    mutable std::mutex mutex_;
    std::condition_variable changed_; // a job became ready, a decode ended, a cancel ended, a stop
    std::vector<std::unique_ptr<Worker>> workers_;  // changed by start and stop under mutex_
    std::deque<std::unique_ptr<DecodeJob>> window_; // under mutex_
    std::vector<std::unique_ptr<DecodeJob>> spare_; // under mutex_
    int running_ = 0;                               // under mutex_: decodes under way
    int cancelling_ = 0;                            // under mutex_: cancels under way
    int handedOut_ = 0;                             // under mutex_: jobs next handed over, not yet recycled
    bool stopping_ = false;                         // under mutex_
    int capacity_ = kAheadPerWorker;
};

} // namespace Vorel
