#pragma once
// The frames of one second, per camera (CameraBuffer), and the set of buffers of an export's cameras
// (CameraBufferManager). Filled and emptied by the writer thread; each buffer has its own lock because
// the sound buffers (filled on the Player's thread) use the same kind of buffer for their buckets.

#include "videoexport/FrameItemNode.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Vorel::savevideo {

class CameraBuffer {
public:
    // Appends a target item (count grows); an item that only rebuilds is refused (false, not kept).
    bool append(std::unique_ptr<FrameItemNode> item);
    // Builds a target item from a frame and appends it; false when its copy could not be made.
    bool appendFrame(const Frame& frame, std::uint16_t camera, int verdict);
    // The head item, removed (none when empty).
    std::unique_ptr<FrameItemNode> takeHead();
    // The head item without removing it (null when empty); valid until the buffer changes.
    const FrameItemNode* peekHead() const;
    std::uint16_t count() const;
    bool isTickSet(int tick) const;
    void setTickMask(std::uint32_t mask);
    std::uint32_t tickMask() const;
    void clear();

private:
    mutable std::mutex lock_;
    std::deque<std::unique_ptr<FrameItemNode>> items_;
    std::uint32_t tickMask_ = 0;
};

class CameraBufferManager {
public:
    static constexpr std::uint8_t kNone = 0xFF;

    // One buffer per camera of the mask, indexes in ascending camera order; false for a mask of 0.
    bool setup(std::uint32_t cameraMask);
    void release();
    // False when the item's camera is above 31 or has no buffer (the item is then dropped).
    bool append(std::unique_ptr<FrameItemNode> item);
    std::unique_ptr<FrameItemNode> takeHead(int camera);
    std::uint16_t count(int camera) const;
    bool isTickSet(int camera, int tick) const;
    // Every buffer's tick mask from its count.
    void computeTickMasks();
    // Every buffer emptied, counts and masks 0.
    void clearAll();
    int bufferCount() const { return static_cast<int>(buffers_.size()); }
    // The buffer of a camera, or null.
    CameraBuffer* buffer(int camera);

private:
    const CameraBuffer* find(int camera) const;

    std::vector<std::unique_ptr<CameraBuffer>> buffers_;
    std::array<std::uint8_t, 32> map_ = filledMap();

    static std::array<std::uint8_t, 32> filledMap() {
        std::array<std::uint8_t, 32> m{};
        m.fill(kNone);
        return m;
    }
};

} // namespace Vorel::savevideo
