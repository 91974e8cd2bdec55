#pragma once
// The bounded FIFO between the Player's thread (producer) and one pipeline thread (consumer).

#include "media/model/PlayFrameItem.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace Vorel::common {

class PlayFrameQueue {
public:
    static constexpr std::uint32_t kVideoCapacity = 480;
    static constexpr std::uint32_t kAudioCapacity = 128;
    // Beside the item count: 480 items of large key frames must not take gigabytes.
    static constexpr std::uint64_t kDefaultByteCap = 256ull << 20;

    // push results other than the new size.
    static constexpr int kFull = -1;     // no room: retry later (or give the frame up)
    static constexpr int kNoMemory = -2; // the frame's data could not be copied: skip the frame
    static constexpr int kCancelled = -3;

    explicit PlayFrameQueue(std::uint32_t capacity, std::uint64_t byteCap = kDefaultByteCap);
    PlayFrameQueue(const PlayFrameQueue&) = delete;
    PlayFrameQueue& operator=(const PlayFrameQueue&) = delete;

    // Appends a copy of the frame; the new size, kFull when the queue holds its capacity of items or its
    // byte cap (an empty queue always takes one item), kNoMemory when the copy failed.
    int push(const Frame& frame, bool isTarget, ItemKind kind, const codec::FrameInfoBase& hints);
    int push(const Frame& frame, bool isTarget, ItemKind kind, const codec::FrameFacts& facts,
             bool cellFill = false);
    int pushTextIn(const TextInRecord& record, bool isTarget);
    // As push, but waits for room while cancel() answers false (asked at least every 10 ms and at every
    // pop); kCancelled once it answers true. The frame is copied once, before the wait.
    int pushWaiting(const Frame& frame, bool isTarget, ItemKind kind, const codec::FrameInfoBase& hints,
                    const std::function<bool()>& cancel);
    // Appends an item that was built already (used by the waiting pushes and by tests).
    int pushItem(PlayFrameItem item);

    // Moves the first item into out (its buffers now owned by out alone); false when empty.
    bool popFront(PlayFrameItem& out);
    int size() const;
    bool isEmpty() const;
    std::uint64_t heldBytes() const;
    void clear();
    // Makes waiting producers ask their cancel predicate now (a stop was requested).
    void wakeWaiters();

    std::uint32_t capacity() const { return capacity_; }
    std::uint64_t byteCap() const { return byteCap_; }

private:
    bool hasRoomLocked(std::uint64_t bytes) const;
    int appendLocked(PlayFrameItem&& item);
    int waitAndAppend(PlayFrameItem&& item, const std::function<bool()>& cancel);

    const std::uint32_t capacity_;
    const std::uint64_t byteCap_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::deque<PlayFrameItem> items_; // guarded by mutex_
    std::uint64_t bytes_ = 0;         // guarded by mutex_: heldBytes of the items
};

} // namespace Vorel::common
