#pragma once
// Counts the frames whose fingerprints fail, on a thread of its own: the digest of a frame's sample costs
// about as much as the rest of its copy, so the copy takes the sample (at most 984 bytes) and goes on.

#include "storage/records/FrameFingerprint.h"
#include "storage/records/IFingerPrint.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Vorel {
struct Frame;
}

namespace Vorel::clipextractor {

class FingerprintCounter {
public:
    FingerprintCounter();
    // Finishes first.
    ~FingerprintCounter();
    FingerprintCounter(const FingerprintCounter&) = delete;
    FingerprintCounter& operator=(const FingerprintCounter&) = delete;

    // The frame's fingerprint is judged as IFingerPrint::check judges it; a frame without one, or
    // without its data, counts for nothing.
    void add(const Frame& frame);
    // Waits until every frame added is judged: how many failed. Later adds are judged at once.
    uint32_t finish();

private:
    struct Item {
        FrameFingerprint record;
        uint32_t taken = 0;
        std::array<uint8_t, IFingerPrint::sampleLimit> sample;
    };
    using Batch = std::vector<Item>;
    static constexpr std::size_t kBatch = 256; // frames handed over at a time
    static constexpr std::size_t kQueued = 8;  // batches waiting at most: the copy waits beyond that

    void run();
    void handOver();

    Batch batch_;
    IFingerPrint here_; // when there is no thread (it could not start, or it finished)
    uint32_t failedHere_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> queue_; // under mutex_
    bool closed_ = false;     // under mutex_
    uint32_t failed_ = 0;     // under mutex_
    std::thread worker_;
};

} // namespace Vorel::clipextractor
