#pragma once
// The bounded hand-over from the export's Player (producer) to the writer thread (the only consumer).
// The bound holds only while the writer composes a second: then the admission limit is the capacity,
// otherwise it is unlimited, so the Player is held back exactly while the writer is busy.

#include "videoexport/FrameItemNode.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace Vorel::savevideo {

class FrameQueue {
public:
    static constexpr std::uint32_t kUnlimited = 0xFFFFFFFFu;

    // Cleared and enabled; capacity 60 for one camera, else 31 per camera, at most 480.
    void setCapacity(int cameras);
    static std::uint32_t capacityFor(int cameras);

    // 0 when disabled, -1 when the count is above the admission limit, 1 when the item was appended,
    // -2 when its copy could not be made (the frame is dropped).
    int push(const codec::FrameFacts& facts, const Frame& frame, std::uint16_t camera, bool isTarget,
             int verdict);
    // The head item, or none when disabled or empty; the count goes down with it.
    std::unique_ptr<FrameItemNode> pop();
    // Disabled, empty.
    void clear();

    void limitToCapacity() { limit_.store(capacity()); }
    void unlimit() { limit_.store(kUnlimited); }

    std::uint32_t capacity() const;
    std::uint32_t count() const;
    bool enabled() const;

private:
    mutable std::mutex lock_;
    std::deque<std::unique_ptr<FrameItemNode>> items_;
    bool enabled_ = false;
    std::uint32_t capacity_ = 60;
    std::atomic<std::uint32_t> limit_{kUnlimited};
};

} // namespace Vorel::savevideo
