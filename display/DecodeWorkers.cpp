/*
 * Decodes queued frames on several threads while returning them in the order they were queued. The
 * video thread calls next, which refills the window, lists each job to decode with its camera's
 * worker and waits for the front job; recycle returns the job for reuse. run takes jobs from its
 * worker's list and decodes them with the lock released, so the window must keep each job alive
 * until its decode ends. cancel and stop both wait for running decodes before they empty the
 * window. Job states, lists and counters change together under one mutex, with changed_ announcing
 * progress.
 */
#include "display/DecodeWorkers.h"

#include "display/DecodeStep.h"
#include "foundation/Invariant.h"
#include "media/codecs/DrVideoDecoderH264.h"
#include "media/codecs/DrVideoDecoderJPEG.h"
#include "media/codecs/DrVideoDecoderMLJPEG.h"
#include "media/codecs/DrVideoDecoderMPEG4.h"
#include "media/frame/CellMaskDrawing.h"
#include "media/model/PlayFrameQueue.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace Vorel {

DecoderSet makeDecoderSet(int channelCount) {
    DecoderSet set;
    // The array position is the codec number decodeJob uses as index, so the order here must match
    // it.
    set[0] = std::make_unique<codec::DrVideoDecoderMLJPEG>(channelCount);
    set[1] = std::make_unique<codec::DrVideoDecoderMPEG4>(channelCount);
    set[2] = std::make_unique<codec::DrVideoDecoderJPEG>(channelCount);
    set[3] = std::make_unique<codec::DrVideoDecoderH264>(channelCount);
    set[3]->setSingleThread(-1, 1, true);
    return set;
}

bool decodeJob(DecoderSet& decoders, DecodeJob& job, codec::DecodeRequest& request,
               std::vector<std::uint8_t>& trimWork) {
    common::PlayFrameItem& item = job.item;
    const int w = item.frame.extWord1, h = item.frame.extWord2;
    const std::uint8_t* data = item.frame.data;
    const std::size_t size = data ? item.frame.size : 0;
    const long offset = item.payloadOffset;
    const int codecKind = item.codec;
    // A damaged recorder header arrives as offset -1 and fails here. An offset equal to size
    // leaves no payload and fails too, and the codec range is tested before it indexes the array.
    if (!data || offset < 0 || static_cast<std::size_t>(offset) >= size || codecKind < 0 || codecKind > 3 ||
        !decoders[static_cast<std::size_t>(codecKind)])
        return false;
    codec::DrVideoDecoder& decoder = *decoders[static_cast<std::size_t>(codecKind)];
    const int channel = job.camera;

    // Starts from a fresh request, because the previous frame's decode left its own size in it.
    request = codec::DecodeRequest{};
    request.data = data + offset;
    request.length = static_cast<std::int32_t>(size - static_cast<std::size_t>(offset));
    request.channel = static_cast<std::uint16_t>(channel);
    request.width = static_cast<std::uint16_t>(w);
    request.height = static_cast<std::uint16_t>(h);
    request.progressive = item.progressive ? 1 : 0;
    request.interlaced = item.interlaced ? 1 : 0;
    switch (codecKind) {
    case 0:
        decoder.setFieldPair(item.fieldPair != 0);
        request.sizeCode = static_cast<std::uint16_t>(mlJpegSizeCode(h, w));
        break;
    case 1:
        decoder.setMpeg4Switch(channel, item.mpeg4Switch != 0);
        break;
    case 3:
        // The thread count and field layout are set only on frames of type 0; other frame types
        // leave the decoder's current settings alone.
        if (item.frame.type == 0) {
            const int n = job.twoThreads ? 2 : 1;
            decoder.setSingleThread(channel, n == 1, false);
            decoder.setThreadCount(channel, n);
            decoder.setStackedFields(channel, item.stackedFields != 0);
        }
        break;
    default:
        break;
    }
    decoder.setSpecialFrame(channel, item.frameKind == 3);
    decoder.setFrameType(channel, item.frame.type);
    // Buffers sized in 64 bits with each side bounded; a picture that does not fit grows them once.
    if (!decodeGrowingOnce(decoder, request, job.picture))
        return false;
    const int dw = request.width, dh = request.height;
    // Trimming comes before the masks: it scales the picture, and masks drawn earlier would be
    // moved and stretched with it.
    if (job.trim)
        trimPicture(job.picture, dw, dh, item.cropRect, trimWork);
    codec::drawCellMasks(item.cellMasks, job.picture.data(), dw, dh);
    // The decoded size replaces the announced one only on success; after a failure the item still
    // holds what it came with.
    item.frame.extWord1 = static_cast<std::uint16_t>(dw);
    item.frame.extWord2 = static_cast<std::uint16_t>(dh);
    return true;
}

DecodeWorkers::~DecodeWorkers() {
    stop();
}

int DecodeWorkers::defaultCount(int cameras) {
    int cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Affinity counts only the cores this process is allowed to use. If the call fails, the
    // hardware count stands in, and since that may be 0 the clamp below lifts the result to 1.
    // With 8 cores and 3 cameras the result is 3.
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
    if (cores < 1)
        cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(std::min(cores, cameras), 1, kMostWorkers);
}

bool DecodeWorkers::start(int workers, int channelCount, unsigned deinterlace,
                          const DecoderSetFactory& factory) {
    // Ends any earlier run first, so start can be called again to change the worker count.
    stop();
    workers = std::clamp(workers, 1, kMostWorkers);
    {
        std::lock_guard lock(mutex_);
        // stop leaves this flag set, so it must be cleared before a thread starts or run would
        // return at once.
        stopping_ = false;
        handedOut_ = 0;
        capacity_ = kAheadPerWorker * workers;
    }
    for (int n = 0; n < workers; ++n) {
        auto worker = std::make_unique<Worker>();
        worker->decoders = factory ? factory(channelCount) : makeDecoderSet(channelCount);
        worker->channelCount = channelCount;
        for (auto& d : worker->decoders)
            if (d)
                for (int c = 0; c < channelCount; ++c)
                    d->setDeinterlaceMethod(c, deinterlace);
        // The Worker lives on the heap, so this pointer stays valid when the unique_ptr moves into
        // workers_ and when that vector grows.
        Worker* w = worker.get();
        try {
            worker->thread = std::thread([this, w, n] {
                // The thread's name in /proc and in profilers.
                const std::string name = "decode " + std::to_string(n);
                pthread_setname_np(pthread_self(), name.c_str());
                run(*w);
            });
        } catch (const std::system_error&) {
            // The threads already started are kept and the unstarted worker is freed; the capacity
            // below follows the real count, for example 3 workers give 12.
            break;
        }
        std::lock_guard lock(mutex_);
        workers_.push_back(std::move(worker));
    }
    std::lock_guard lock(mutex_);
    capacity_ = kAheadPerWorker * std::max<int>(1, static_cast<int>(workers_.size()));
    return !workers_.empty();
}

void DecodeWorkers::requestStop() {
    // The flag changes under the lock so that a thread between testing its condition and going to
    // sleep cannot miss the wakeup.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& w : workers_)
        w->wake.notify_all();
    changed_.notify_all();
}

void DecodeWorkers::stop() {
    requestStop();
    // The join happens without the lock, because a worker needs it to finish its current job and
    // to see stopping_.
    for (auto& w : workers_)
        if (w->thread.joinable())
            w->thread.join();
    // Declared outside the locked block so that the pictures and decoders are freed after the
    // mutex is released.
    std::deque<std::unique_ptr<DecodeJob>> dropped;
    std::vector<std::unique_ptr<Worker>> ended;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(window_);
        spare_.clear();
        running_ = 0;
        ended.swap(workers_);
    }
}

void DecodeWorkers::run(Worker& worker) {
    for (;;) {
        DecodeJob* job = nullptr;
        {
            std::unique_lock lock(mutex_);
            worker.wake.wait(lock, [&] { return stopping_ || !worker.jobs.empty(); });
            // A stop wins over jobs still in the list; they are left for stop to drop.
            if (stopping_)
                return;
            job = worker.jobs.front();
            worker.jobs.pop_front();
            // The state, list and running_ change in one locked step, so cancel sees this job
            // either as waiting or as a decode it must wait for.
            job->state = DecodeJob::State::decoding;
            ++running_;
            checkStateLocked();
        }
        // The exchange takes the value and resets it to -1, so a method is applied once, and of
        // several set between two decodes only the last counts.
        const int pending = worker.pendingDeinterlace.exchange(-1);
        if (pending >= 0)
            for (auto& d : worker.decoders)
                if (d)
                    for (int c = 0; c < worker.channelCount; ++c)
                        d->setDeinterlaceMethod(c, static_cast<unsigned>(pending));
        // Runs without the lock. The job stays alive because next hands over only ready jobs,
        // cancel waits for running_ to reach 0 and stop joins first.
        const bool decoded = decodeJob(worker.decoders, *job, worker.request, worker.trim);
        {
            std::lock_guard lock(mutex_);
            job->state = decoded ? DecodeJob::State::decoded : DecodeJob::State::failed;
            --running_;
            checkStateLocked();
        }
        // Wakes both kinds of waiter: next, whose front job may now be ready, and cancel, which
        // counts running_ down.
        changed_.notify_all();
    }
}

std::unique_ptr<DecodeJob> DecodeWorkers::takeSpareLocked() {
    // A new job is made only when no spare is left; a reused one brings its grown picture buffer
    // along, which saves an allocation.
    if (spare_.empty())
        return std::make_unique<DecodeJob>();
    std::unique_ptr<DecodeJob> job = std::move(spare_.back());
    spare_.pop_back();
    return job;
}

void DecodeWorkers::refillLocked(common::PlayFrameQueue& queue,
                                 const std::function<void(DecodeJob&)>& prepare) {
    while (!stopping_ && !cancelling_ && static_cast<int>(window_.size()) < capacity_) {
        std::unique_ptr<DecodeJob> job = takeSpareLocked();
        if (!queue.popFront(job->item)) {
            // The queue was empty, so the unused job goes back to the spares.
            spare_.push_back(std::move(job));
            return;
        }
        // Reused jobs still carry the last item's choices, so these are reset before prepare sets
        // what it needs.
        job->decode = false;
        job->twoThreads = false;
        job->trim = false;
        job->camera = 0;
        // Copied now because decodeJob overwrites both words with the decoded size.
        job->announcedWidth = job->item.frame.extWord1;
        job->announcedHeight = job->item.frame.extWord2;
        prepare(*job);
        if (job->decode && !workers_.empty()) {
            // The same camera maps to the same worker while the count is unchanged: camera 5 of 4
            // workers goes to worker 1. Its frames thus reach one decoder in order.
            Worker& w = *workers_[static_cast<std::size_t>(job->camera) % workers_.size()];
            job->state = DecodeJob::State::waiting;
            w.jobs.push_back(job.get());
            // The woken worker cannot proceed until this thread releases the mutex, and by then
            // the job is in the window.
            w.wake.notify_one();
        } else {
            job->state = DecodeJob::State::plain;
        }
        window_.push_back(std::move(job));
    }
    checkStateLocked();
}

std::unique_ptr<DecodeJob> DecodeWorkers::next(common::PlayFrameQueue& queue,
                                               const std::function<void(DecodeJob&)>& prepare) {
    std::unique_lock lock(mutex_);
    // Nothing is handed over while a cancel runs: a decode it waits for may make the first item ready.
    const auto firstReady = [&] {
        // An empty window also ends the wait, so next returns null at once instead of blocking for
        // new items.
        return stopping_ || (cancelling_ == 0 && (window_.empty() || window_.front()->ready()));
    };
    for (;;) {
        refillLocked(queue, prepare);
        if (firstReady())
            break;
        // While the first item decodes, what is queued meanwhile goes on to the other workers.
        changed_.wait_for(lock, kRefillPeriod, firstReady);
    }
    if (stopping_ || window_.empty())
        return nullptr;
    std::unique_ptr<DecodeJob> front = std::move(window_.front());
    window_.pop_front();
    ++handedOut_;
    checkStateLocked();
    return front;
}

void DecodeWorkers::recycle(std::unique_ptr<DecodeJob> job) {
    if (!job)
        return;
    // The item's data goes now; the picture buffer stays for the next decode.
    job->item = common::PlayFrameItem{};
    job->state = DecodeJob::State::spare;
    std::lock_guard lock(mutex_);
    --handedOut_;
    // Up to capacity_ + 1 spares are kept, 17 for a capacity of 16: a full window plus the one job
    // handed out. Beyond that the job is freed.
    if (static_cast<int>(spare_.size()) <= capacity_)
        spare_.push_back(std::move(job));
    checkStateLocked();
}

void DecodeWorkers::cancel(const std::function<void()>& clear) {
    std::deque<std::unique_ptr<DecodeJob>> dropped;
    {
        std::unique_lock lock(mutex_);
        // Nothing new is taken from the queue or handed to a worker until the last cancel ends.
        ++cancelling_;
        // Emptying the lists first means the wait below covers only decodes already begun, not the
        // whole backlog.
        for (auto& w : workers_) {
            for (DecodeJob* job : w->jobs)
                job->state = DecodeJob::State::dropped;
            w->jobs.clear();
        }
        checkStateLocked();
        // A decode under way writes into its job: the window keeps it until the decode ends.
        changed_.wait(lock, [&] { return running_ == 0; });
        dropped.swap(window_);
        if (clear)
            clear();
        --cancelling_;
        for (auto& job : dropped) {
            // Jobs beyond the spare limit stay in dropped and are freed after the lock is
            // released.
            if (static_cast<int>(spare_.size()) > capacity_)
                break;
            job->item = common::PlayFrameItem{};
            job->state = DecodeJob::State::spare;
            spare_.push_back(std::move(job));
        }
        checkStateLocked();
    }
    changed_.notify_all();
}

void DecodeWorkers::checkState() const {
    if constexpr (kInvariantChecks) {
        // Takes the lock itself, so code already holding it must call checkStateLocked instead.
        std::lock_guard lock(mutex_);
        checkStateLocked();
    }
}

void DecodeWorkers::checkStateLocked() const {
    if constexpr (kInvariantChecks) {
        using State = DecodeJob::State;
        int decoding = 0, waiting = 0, listed = 0;
        bool dropped = false;
        for (const auto& job : window_) {
            REEL_INVARIANT(job->state != State::spare, "DecodeWorkers (1): a job of the window is not spare");
            decoding += job->state == State::decoding ? 1 : 0;
            waiting += job->state == State::waiting ? 1 : 0;
            dropped = dropped || job->state == State::dropped;
        }
        for (const auto& job : spare_)
            REEL_INVARIANT(job->state == State::spare, "DecodeWorkers (1): a spare job is spare");
        for (const auto& w : workers_)
            for (const DecodeJob* job : w->jobs) {
                REEL_INVARIANT(job->state == State::waiting,
                               "DecodeWorkers (2): a worker's list holds only waiting jobs");
                REEL_INVARIANT(std::any_of(window_.begin(), window_.end(),
                                           [job](const auto& j) { return j.get() == job; }),
                               "DecodeWorkers (2): a worker's job is in the window");
                ++listed;
            }
        // Each listed job was just found waiting and in the window, so a differing count means one
        // was left out or listed twice.
        REEL_INVARIANT(listed == waiting, "DecodeWorkers (2): every waiting job is in one worker's list");
        REEL_INVARIANT(decoding == running_,
                       "DecodeWorkers (3): the decodes under way are the decoding jobs");
        REEL_INVARIANT(static_cast<int>(window_.size()) <= capacity_,
                       "DecodeWorkers (4): the window holds at most its capacity");
        REEL_INVARIANT(!dropped || cancelling_ > 0,
                       "DecodeWorkers (4): dropped jobs only while a cancel runs");
    }
}

void DecodeWorkers::breakSpareForTest() {
    std::lock_guard lock(mutex_);
    auto job = std::make_unique<DecodeJob>();
    // A state other than spare in the spare list makes the next check fail.
    job->state = DecodeJob::State::decoded;
    spare_.push_back(std::move(job));
}

void DecodeWorkers::setDeinterlace(unsigned index) {
    std::lock_guard lock(mutex_);
    // Only stores the request; each worker applies it on its own thread, so a decoder is not
    // changed in the middle of a decode. Without workers nothing is remembered.
    for (auto& w : workers_)
        w->pendingDeinterlace = static_cast<int>(index);
}

} // namespace Vorel
