/*
 * Queues copied frames per camera in arrival order and hands them back from the front. The manager
 * turns a camera number into a buffer through a 32-entry index map, so setup has to succeed before
 * anything can be appended. Once a batch is in, computeTickMasks derives each buffer's mask from
 * its count, and clearAll empties the same buffers for reuse. A buffer locks its own queue and
 * mask, but the manager's map and buffer list have no lock.
 */
#include "videoexport/CameraBuffer.h"

#include "videoexport/TickMaskTable.h"

#include <new>

namespace Vorel::savevideo {

bool CameraBuffer::append(std::unique_ptr<FrameItemNode> item) {
    if (!item || !item->isTarget)
        return false;
    std::lock_guard lock(lock_);
    // Stopping at 65535 items keeps count(), which narrows to 16 bits, from wrapping to 0. A
    // refused item is destroyed along with the by-value pointer.
    if (items_.size() >= 0xFFFF)
        return false;
    items_.push_back(std::move(item));
    return true;
}

bool CameraBuffer::appendFrame(const Frame& frame, std::uint16_t camera, int verdict) {
    std::unique_ptr<FrameItemNode> item;
    try {
        item = std::make_unique<FrameItemNode>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!item->fill(codec::FrameFacts::ofVideo(frame), frame, camera, true, verdict))
        return false;
    return append(std::move(item));
}

std::unique_ptr<FrameItemNode> CameraBuffer::takeHead() {
    std::lock_guard lock(lock_);
    if (items_.empty())
        return nullptr;
    auto item = std::move(items_.front());
    items_.pop_front();
    return item;
}

const FrameItemNode* CameraBuffer::peekHead() const {
    std::lock_guard lock(lock_);
    return items_.empty() ? nullptr : items_.front().get();
}

std::uint16_t CameraBuffer::count() const {
    std::lock_guard lock(lock_);
    return static_cast<std::uint16_t>(items_.size());
}

bool CameraBuffer::isTickSet(int tick) const {
    std::lock_guard lock(lock_);
    return tick >= 0 && tick <= 30 && tick < 32 && (tickMask_ >> tick & 1u) != 0;
}

void CameraBuffer::setTickMask(std::uint32_t mask) {
    std::lock_guard lock(lock_);
    tickMask_ = mask;
}

std::uint32_t CameraBuffer::tickMask() const {
    std::lock_guard lock(lock_);
    return tickMask_;
}

void CameraBuffer::clear() {
    std::lock_guard lock(lock_);
    items_.clear();
    tickMask_ = 0;
}

bool CameraBufferManager::setup(std::uint32_t cameraMask) {
    // Refused ahead of release(), so a zero mask leaves the existing buffers and map as they were.
    if (cameraMask == 0)
        return false;
    release();
    for (int c = 0; c < 32; ++c)
        if (cameraMask >> c & 1u) {
            // The size before the push is the new buffer's index: mask 0x0A gives camera 1 index 0
            // and camera 3 index 1.
            map_[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(buffers_.size());
            buffers_.push_back(std::make_unique<CameraBuffer>());
        }
    return true;
}

void CameraBufferManager::release() {
    buffers_.clear();
    map_ = filledMap();
}

CameraBuffer* CameraBufferManager::buffer(int camera) {
    return const_cast<CameraBuffer*>(find(camera));
}

bool CameraBufferManager::append(std::unique_ptr<FrameItemNode> item) {
    if (!item)
        return false;
    // The camera has to be read before the move below empties item.
    CameraBuffer* b = buffer(item->camera);
    return b && b->append(std::move(item));
}

std::unique_ptr<FrameItemNode> CameraBufferManager::takeHead(int camera) {
    CameraBuffer* b = buffer(camera);
    return b ? b->takeHead() : nullptr;
}

const CameraBuffer* CameraBufferManager::find(int camera) const {
    if (camera < 0 || camera >= 32)
        return nullptr;
    const std::uint8_t i = map_[static_cast<std::size_t>(camera)];
    return i == kNone || i >= buffers_.size() ? nullptr : buffers_[i].get();
}

std::uint16_t CameraBufferManager::count(int camera) const {
    const CameraBuffer* b = find(camera);
    return b ? b->count() : 0;
}

bool CameraBufferManager::isTickSet(int camera, int tick) const {
    const CameraBuffer* b = find(camera);
    return b && b->isTickSet(tick);
}

void CameraBufferManager::computeTickMasks() {
    // The count and the mask are handled under two separate locks, so an item appended in between
    // is not reflected until the next call.
    for (auto& b : buffers_)
        b->setTickMask(ownTimeTicks(b->count()));
}

void CameraBufferManager::clearAll() {
    for (auto& b : buffers_)
        b->clear();
}

} // namespace Vorel::savevideo
