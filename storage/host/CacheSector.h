#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

namespace Vorel {

class CoreFileHandler;

// One cache buffer of a window: a sector number counted in sector-size units from the window's base.
// Transfers cover the sector clamped to the window's end and the host's end, so a partial last sector
// never reaches into the next section.
class CacheSector {
public:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

    CacheSector() = default;
    CacheSector(const CacheSector&) = delete;
    CacheSector& operator=(const CacheSector&) = delete;

    // Uses a buffer owned elsewhere (the pool's block).
    void setBuffer(uint8_t* buffer, uint32_t size);
    // Allocates an owned buffer aligned to 512 bytes.
    void allocateBuffer(uint32_t size);

    uint32_t number() const { return number_; }
    void setNumber(uint32_t n) { number_ = n; }
    bool isEmpty() const { return number_ == kEmpty; }
    bool isDirty() const { return dirty_; }
    void reset() {
        number_ = kEmpty;
        dirty_ = false;
    }
    uint8_t* data() { return buffer_; }
    uint32_t capacity() const { return size_; }

    // Reads the sector from the host. Fails (and becomes empty) when it starts at or past the end of the
    // window or the host, or the host delivers fewer bytes; bytes past the clamped length read as zeros.
    bool load(CoreFileHandler& host, uint64_t windowBase, uint32_t windowSize);
    // Writes a dirty sector back (the same clamped range); clean afterwards whatever the outcome.
    bool flush(CoreFileHandler& host, uint64_t windowBase, uint32_t windowSize);
    // Zeros the whole buffer (a sector begun without reading the host).
    void zero();

    void copyOut(void* dst, uint32_t offset, uint32_t n) const { std::memcpy(dst, buffer_ + offset, n); }
    void copyIn(const void* src, uint32_t offset, uint32_t n) {
        std::memcpy(buffer_ + offset, src, n);
        dirty_ = true;
    }

private:
    // Host offset and length of the sector's transfer, or false when there is nothing to transfer.
    bool range(const CoreFileHandler& host, uint64_t windowBase, uint32_t windowSize, uint64_t& offset,
               uint32_t& length) const;

    uint32_t number_ = kEmpty;
    bool dirty_ = false;
    uint8_t* buffer_ = nullptr;
    uint32_t size_ = 0;
    std::unique_ptr<uint8_t[]> owned_;
};

// Splits a request (position, length) into per-sector pieces.
class SectorSpan {
public:
    SectorSpan(uint64_t position, uint64_t length, uint32_t sectorSize);

    bool isEmpty() const { return empty_; }
    // The next sector number, or -1 after the last.
    int64_t next();
    int64_t current() const { return current_; }
    uint32_t offsetInSector(int64_t n) const;
    uint32_t lengthInSector(int64_t n) const;

private:
    bool empty_ = true;
    int64_t first_ = 0;
    uint32_t firstOffset_ = 0;
    int64_t last_ = -1;
    uint32_t lastOffset_ = 0;
    uint32_t sectorSize_ = 0;
    int64_t current_ = -1;
};

} // namespace Vorel
