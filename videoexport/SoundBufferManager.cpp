/*
 * Sorts sound frames into one bucket per clock generation and second, and gives the buckets up
 * again in time order. Taking a second discards everything that lies before it and adds the
 * discarded frames to a tally, which is read and zeroed by a call of its own. Frames are refused
 * until reset has run, and again after clear.
 */
#include "videoexport/SoundBufferManager.h"

#include <new>
#include <utility>

namespace Vorel::savevideo {

std::int64_t SoundBufferManager::secondOf(const Frame& frame) {
    return frame.time.time.toUtcSeconds();
}

void SoundBufferManager::reset() {
    std::lock_guard lock(lock_);
    buckets_.clear();
    dropped_ = 0;
    enabled_ = true;
}

// Leaves the tally of dropped frames alone, so takeDropped still answers afterwards; only reset
// and takeDropped zero it.
void SoundBufferManager::clear() {
    std::lock_guard lock(lock_);
    enabled_ = false;
    buckets_.clear();
}

bool SoundBufferManager::enabled() const {
    std::lock_guard lock(lock_);
    return enabled_;
}

bool SoundBufferManager::add(const Frame& frame, int camera, int verdict) {
    if (camera < 0 || camera >= 32 || !frame.time.isValid())
        return false;
    std::lock_guard lock(lock_);
    if (!enabled_)
        return false;
    try {
        // The map inserts a null pointer before the bucket is allocated, so a failed allocation
        // can leave a null entry. The counting loops check for it, and the next add for that
        // second tries again.
        auto& bucket = buckets_[frame.time.generation][secondOf(frame)];
        if (!bucket)
            bucket = std::make_unique<CameraBuffer>();
        return bucket->appendFrame(frame, static_cast<std::uint16_t>(camera), verdict);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Seconds must be asked for in rising order. With buckets 10, 11 and 12, asking for 12 counts and
// erases 10 and 11, then returns 12; a frame for 11 added later stays until another take drops it.
std::unique_ptr<CameraBuffer> SoundBufferManager::takeSecond(std::int64_t second, std::uint32_t generation) {
    std::lock_guard lock(lock_);
    if (!enabled_)
        return nullptr;
    // The writer goes through the generations in order: an older one's sound is never asked for again.
    auto countOf = [](const auto& seconds) {
        std::size_t n = 0;
        for (const auto& [at, bucket] : seconds)
            n += bucket ? bucket->count() : 0;
        return n;
    };
    for (auto o = buckets_.begin(); o != buckets_.lower_bound(generation); ++o)
        dropped_ += countOf(o->second);
    buckets_.erase(buckets_.begin(), buckets_.lower_bound(generation));
    auto g = buckets_.find(generation);
    if (g == buckets_.end())
        return nullptr;
    auto& seconds = g->second;
    for (auto o = seconds.begin(); o != seconds.lower_bound(second); ++o)
        dropped_ += o->second ? o->second->count() : 0;
    seconds.erase(seconds.begin(), seconds.lower_bound(second));
    std::unique_ptr<CameraBuffer> bucket;
    if (auto s = seconds.find(second); s != seconds.end()) {
        bucket = std::move(s->second);
        seconds.erase(s);
    }
    // Must stay the last use of seconds, which refers into the entry erased here.
    if (seconds.empty())
        buckets_.erase(g);
    return bucket;
}

std::size_t SoundBufferManager::takeDropped() {
    std::lock_guard lock(lock_);
    return std::exchange(dropped_, 0);
}

std::size_t SoundBufferManager::frameCount() const {
    std::lock_guard lock(lock_);
    std::size_t n = 0;
    for (const auto& [gen, seconds] : buckets_)
        for (const auto& [at, bucket] : seconds)
            n += bucket ? bucket->count() : 0;
    return n;
}

std::size_t SoundBufferManager::bucketCount() const {
    std::lock_guard lock(lock_);
    std::size_t n = 0;
    for (const auto& [gen, seconds] : buckets_)
        n += seconds.size();
    return n;
}

} // namespace Vorel::savevideo
