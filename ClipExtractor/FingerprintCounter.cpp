/*
 * Judges frame fingerprints on a worker thread while the caller goes on copying. add puts samples
 * into a batch that only the caller's side touches, handOver moves it into a bounded queue, and
 * run digests it and sums the failures under mutex_. finish sends the partial batch, closes the
 * queue and joins the worker. add and finish must not run at once, as batch_ and failedHere_ are
 * changed without the lock.
 */
#include "ClipExtractor/FingerprintCounter.h"

#include "foundation/Trace.h"
#include "storage/records/Frame.h"

#include <system_error>

namespace Vorel::clipextractor {

FingerprintCounter::FingerprintCounter() {
    batch_.reserve(kBatch);
    try {
        worker_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        Trace::warn("FingerprintCounter: no thread (%s): frames are judged on the copy's own\n", e.what());
    }
}

FingerprintCounter::~FingerprintCounter() {
    finish();
}

void FingerprintCounter::add(const Frame& frame) {
    if (!IFingerPrint::checkable(frame))
        return;
    if (!worker_.joinable()) {
        failedHere_ += here_.check(frame) == IFingerPrint::FAILED;
        return;
    }
    Item& item = batch_.emplace_back();
    item.record = frame.fingerprint;
    // The sample is copied into the item, so the worker never reads the frame's data.
    item.taken = IFingerPrint::takeSample(frame.size, frame.data, item.sample.data());
    if (batch_.size() == kBatch)
        handOver();
}

void FingerprintCounter::handOver() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kQueued; });
    queue_.push_back(std::move(batch_));
    changed_.notify_all();
    lock.unlock();
    batch_ = Batch();
    batch_.reserve(kBatch);
}

uint32_t FingerprintCounter::finish() {
    // After the join this is false, so a second finish, such as the destructor's, just returns the
    // total.
    if (worker_.joinable()) {
        if (!batch_.empty())
            handOver();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_ + failedHere_;
}

void FingerprintCounter::run() {
    IFingerPrint engine;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || closed_; });
        // Closing alone does not end the loop: batches still queued are judged first.
        if (queue_.empty())
            return;
        const Batch batch = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
        // Digesting runs unlocked, so the caller can queue further batches meanwhile.
        lock.unlock();
        uint32_t failed = 0;
        for (const Item& item : batch)
            failed += engine.checkSample(item.sample.data(), item.taken, item.record) == IFingerPrint::FAILED;
        lock.lock();
        failed_ += failed;
    }
}

} // namespace Vorel::clipextractor
