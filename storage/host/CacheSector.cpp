/*
 * Keeps one sector of a host window in memory and works out which bytes to move. load() and
 * flush() both take their host offset and length from range(). setNumber() chooses the sector
 * before load(), and copyIn() marks it dirty for a later flush(). SectorSpan cuts a byte request
 * into the per-sector offsets and lengths that such copies need.
 */
#include "storage/host/CacheSector.h"

#include "storage/host/CoreFileHandler.h"

#include <algorithm>
#include <cstring>

namespace Vorel {

void CacheSector::setBuffer(uint8_t* buffer, uint32_t size) {
    owned_.reset();
    buffer_ = buffer;
    size_ = size;
}

void CacheSector::allocateBuffer(uint32_t size) {
    // The 512 spare bytes leave room to move the start up to a boundary: an address with remainder
    // 16 moves by 496. The outer % 512 keeps an aligned address where it is.
    owned_ = std::make_unique<uint8_t[]>(size_t{size} + 512);
    const auto addr = reinterpret_cast<uintptr_t>(owned_.get());
    buffer_ = owned_.get() + ((512 - addr % 512) % 512);
    size_ = size;
}

bool CacheSector::range(const CoreFileHandler& host, uint64_t windowBase, uint32_t windowSize,
                        uint64_t& offset, uint32_t& length) const {
    if (number_ == kEmpty || buffer_ == nullptr)
        return false;
    const uint64_t inWindow = uint64_t{number_} * size_;
    if (inWindow >= windowSize)
        return false;
    offset = windowBase + inWindow;
    const uint64_t hostSize = host.size();
    // The first test catches a sum that wrapped past 64 bits.
    if (offset < windowBase || offset >= hostSize)
        return false;
    // In a window of 10000 bytes with 4096-byte sectors, sector 2 starts at 8192 and is cut to
    // 1808 bytes, or fewer if the host ends sooner.
    const uint64_t len = std::min<uint64_t>({size_, hostSize - offset, uint64_t{windowSize} - inWindow});
    length = static_cast<uint32_t>(len);
    return true;
}

bool CacheSector::load(CoreFileHandler& host, uint64_t windowBase, uint32_t windowSize) {
    // Unsaved changes are dropped here, so a dirty sector must be flushed before its buffer is
    // reused.
    dirty_ = false;
    uint64_t offset = 0;
    uint32_t length = 0;
    if (!range(host, windowBase, windowSize, offset, length) ||
        host.readAt(buffer_, offset, length) != length) {
        number_ = kEmpty;
        return false;
    }
    if (length < size_)
        std::memset(buffer_ + length, 0, size_ - length);
    return true;
}

bool CacheSector::flush(CoreFileHandler& host, uint64_t windowBase, uint32_t windowSize) {
    if (!dirty_)
        return true;
    dirty_ = false;
    uint64_t offset = 0;
    uint32_t length = 0;
    if (!range(host, windowBase, windowSize, offset, length))
        return false;
    return host.writeAt(buffer_, offset, length) == length;
}

void CacheSector::zero() {
    if (buffer_ != nullptr)
        std::memset(buffer_, 0, size_);
}

SectorSpan::SectorSpan(uint64_t position, uint64_t length, uint32_t sectorSize) : sectorSize_(sectorSize) {
    if (length == 0 || sectorSize == 0)
        return;
    empty_ = false;
    // The last byte is inclusive. Position 500 and length 100 with 512-byte sectors end at 599: 12
    // bytes from offset 500 of sector 0, then 88 from the start of sector 1.
    const uint64_t end = position + length - 1;
    first_ = static_cast<int64_t>(position / sectorSize);
    firstOffset_ = static_cast<uint32_t>(position % sectorSize);
    last_ = static_cast<int64_t>(end / sectorSize);
    lastOffset_ = static_cast<uint32_t>(end % sectorSize);
    // One before the first sector, because next() increments before it returns.
    current_ = first_ - 1;
}

int64_t SectorSpan::next() {
    if (empty_ || current_ == last_)
        return -1;
    return ++current_;
}

uint32_t SectorSpan::offsetInSector(int64_t n) const {
    if (n == -1)
        n = current_;
    return n == first_ ? firstOffset_ : 0;
}

uint32_t SectorSpan::lengthInSector(int64_t n) const {
    if (n == -1)
        n = current_;
    if (n == last_)
        return n == first_ ? lastOffset_ - firstOffset_ + 1 : lastOffset_ + 1;
    return n == first_ ? sectorSize_ - firstOffset_ : sectorSize_;
}

} // namespace Vorel
