/*
 * Buffers copied frames in order between a producer and a consumer, bounded by both item count and
 * held bytes. The pushes build an item outside the lock, then hand it to pushItem or
 * waitAndAppend, which check the room and append under one hold of mutex_. popFront and clear free
 * room and signal room_, on which only waitAndAppend sleeps. bytes_ must change together with
 * items_ under the lock, or the byte limit drifts.
 */
#include "media/model/PlayFrameQueue.h"

#include <chrono>

namespace Vorel::common {

PlayFrameQueue::PlayFrameQueue(std::uint32_t capacity, std::uint64_t byteCap)
    : capacity_(capacity), byteCap_(byteCap) {}

bool PlayFrameQueue::hasRoomLocked(std::uint64_t bytes) const {
    if (items_.size() >= capacity_)
        return false;
    // An empty queue ignores the byte cap, so an item larger than the whole cap can still pass
    // instead of being refused forever. Otherwise the sum counts: with a cap of 256 MiB and 200
    // MiB held, a 60 MiB item is refused.
    return items_.empty() || bytes_ + bytes <= byteCap_;
}

int PlayFrameQueue::appendLocked(PlayFrameItem&& item) {
    // The size is read before the move empties the item.
    bytes_ += item.heldBytes();
    items_.push_back(std::move(item));
    return static_cast<int>(items_.size());
}

int PlayFrameQueue::pushItem(PlayFrameItem item) {
    std::lock_guard lock(mutex_);
    if (!hasRoomLocked(item.heldBytes()))
        return kFull;
    return appendLocked(std::move(item));
}

int PlayFrameQueue::push(const Frame& frame, bool isTarget, ItemKind kind,
                         const codec::FrameInfoBase& hints) {
    {
        // Refuse a full queue before copying the frame: the producer retries with the same frame.
        std::lock_guard lock(mutex_);
        if (!hasRoomLocked(frame.data ? std::uint64_t(frame.size) + PlayFrameItem::kSlack : 0))
            return kFull;
    }
    // The copy is made without the lock, so a long one does not hold up popFront. The check above
    // is therefore only an early estimate; pushItem decides again with the item's real size and
    // can still answer kFull.
    PlayFrameItem item;
    if (!item.fill(frame, isTarget, kind, hints))
        return kNoMemory;
    return pushItem(std::move(item));
}

int PlayFrameQueue::push(const Frame& frame, bool isTarget, ItemKind kind, const codec::FrameFacts& facts,
                         bool cellFill) {
    {
        std::lock_guard lock(mutex_);
        if (!hasRoomLocked(frame.data ? std::uint64_t(frame.size) + PlayFrameItem::kSlack : 0))
            return kFull;
    }
    PlayFrameItem item;
    if (!item.fill(frame, isTarget, kind, facts))
        return kNoMemory;
    item.cellFill = cellFill;
    return pushItem(std::move(item));
}

int PlayFrameQueue::pushTextIn(const TextInRecord& record, bool isTarget) {
    PlayFrameItem item;
    if (!item.fillTextIn(record, isTarget))
        return kNoMemory;
    return pushItem(std::move(item));
}

int PlayFrameQueue::waitAndAppend(PlayFrameItem&& item, const std::function<bool()>& cancel) {
    const std::uint64_t bytes = item.heldBytes();
    std::unique_lock lock(mutex_);
    while (!hasRoomLocked(bytes)) {
        // cancel() runs unlocked because mutex_ is not recursive: a predicate that asks this queue
        // for its size would deadlock.
        lock.unlock();
        const bool stop = cancel && cancel();
        lock.lock();
        if (stop)
            return kCancelled;
        // A pop during the unlocked call has already sent its notify, so room is checked again
        // before sleeping.
        if (hasRoomLocked(bytes))
            break;
        room_.wait_for(lock, std::chrono::milliseconds(10));
    }
    return appendLocked(std::move(item));
}

int PlayFrameQueue::pushWaiting(const Frame& frame, bool isTarget, ItemKind kind,
                                const codec::FrameInfoBase& hints, const std::function<bool()>& cancel) {
    PlayFrameItem item;
    if (!item.fill(frame, isTarget, kind, hints))
        return kNoMemory;
    return waitAndAppend(std::move(item), cancel);
}

bool PlayFrameQueue::popFront(PlayFrameItem& out) {
    {
        std::lock_guard lock(mutex_);
        if (items_.empty())
            return false;
        PlayFrameItem& first = items_.front();
        bytes_ -= first.heldBytes();
        // Assigning releases the consumer's previous item, so it holds one frame at a time.
        out = std::move(first);
        items_.pop_front();
    }
    room_.notify_all();
    return true;
}

int PlayFrameQueue::size() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(items_.size());
}

bool PlayFrameQueue::isEmpty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
}

std::uint64_t PlayFrameQueue::heldBytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

void PlayFrameQueue::clear() {
    // Declared outside the locked block, so the dropped items are destroyed after the lock is
    // released.
    std::deque<PlayFrameItem> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(items_);
        bytes_ = 0;
    }
    room_.notify_all();
}

void PlayFrameQueue::wakeWaiters() {
    // Taking the lock orders the wake after a waiter's check of its predicate.
    { std::lock_guard lock(mutex_); }
    room_.notify_all();
}

} // namespace Vorel::common
