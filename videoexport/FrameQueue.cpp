/*
 * Keeps frame copies in arrival order between the producer and the consumer. push checks
 * admission, builds the copy unlocked and appends it; pop takes the oldest. One mutex guards the
 * deque, the enabled flag and the capacity, while the admission limit is atomic. Before
 * setCapacity runs, and again after clear, pushes are refused and pops return null.
 */
#include "videoexport/FrameQueue.h"

#include <new>

namespace Vorel::savevideo {

std::uint32_t FrameQueue::capacityFor(int cameras) {
    if (cameras <= 1)
        return 60;
    // Two cameras give 62 and fifteen give 465; sixteen would give 496 and are held to 480.
    const std::uint32_t c = 31u * static_cast<std::uint32_t>(cameras > 32 ? 32 : cameras);
    return c > 480 ? 480 : c;
}

void FrameQueue::setCapacity(int cameras) {
    std::lock_guard lock(lock_);
    items_.clear();
    enabled_ = true;
    capacity_ = capacityFor(cameras);
    limit_.store(kUnlimited);
}

int FrameQueue::push(const codec::FrameFacts& facts, const Frame& frame, std::uint16_t camera, bool isTarget,
                     int verdict) {
    {
        std::lock_guard lock(lock_);
        if (!enabled_)
            return 0;
        if (items_.size() > limit_.load())
            return -1;
    }
    // The copy is made outside the lock, so the writer is never held up by it.
    std::unique_ptr<FrameItemNode> item;
    try {
        item = std::make_unique<FrameItemNode>();
    } catch (const std::bad_alloc&) {
        return -2;
    }
    if (!item->fill(facts, frame, camera, isTarget, verdict))
        return -2;
    std::lock_guard lock(lock_);
    // clear may have run during the unlocked copy; without this second look a disabled queue would
    // keep a stray item.
    if (!enabled_)
        return 0;
    items_.push_back(std::move(item));
    return 1;
}

std::unique_ptr<FrameItemNode> FrameQueue::pop() {
    std::lock_guard lock(lock_);
    if (!enabled_ || items_.empty())
        return nullptr;
    auto item = std::move(items_.front());
    items_.pop_front();
    return item;
}

void FrameQueue::clear() {
    std::lock_guard lock(lock_);
    enabled_ = false;
    items_.clear();
}

std::uint32_t FrameQueue::capacity() const {
    std::lock_guard lock(lock_);
    return capacity_;
}

std::uint32_t FrameQueue::count() const {
    std::lock_guard lock(lock_);
    return static_cast<std::uint32_t>(items_.size());
}

bool FrameQueue::enabled() const {
    std::lock_guard lock(lock_);
    return enabled_;
}

} // namespace Vorel::savevideo
