#pragma once
// A byte block that only grows: picture buffers and queued frame data settle at their largest size.

#include <cstdint>
#include <memory>

namespace Vorel::common {

// Owned by value by one holder at a time; it has no lock. data() is null exactly when capacity() and size()
// are 0, and size() equals capacity() whenever a block is held.
class GrowableBuffer {
public:
    GrowableBuffer() = default;
    ~GrowableBuffer() = default;
    GrowableBuffer(const GrowableBuffer&) = delete;
    GrowableBuffer& operator=(const GrowableBuffer&) = delete;
    GrowableBuffer(GrowableBuffer&&) noexcept = default;
    GrowableBuffer& operator=(GrowableBuffer&&) noexcept = default;

    // A new block of exactly n bytes in place of the old one; on failure (or n = 0) everything is released
    // and false returned.
    bool allocate(std::uint32_t n);
    // n = 0 releases and gives null. A larger n replaces the block by one of exactly n bytes (the contents
    // are not kept; on failure the old block is released and null returned); otherwise the block is kept.
    std::uint8_t* reserve(std::uint32_t n);
    // reserve(n), then n bytes from src; false when the reserve failed (also for n = 0) or src is null.
    bool assign(std::uint32_t n, const std::uint8_t* src);
    bool release();

    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::uint32_t capacity() const { return capacity_; }
    std::uint32_t size() const { return capacity_; }

    // Test hook: the k-th allocation from now on (1 = the next) fails on this thread; 0 turns it off.
    static void failAllocationAfter(int k);

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::uint32_t capacity_ = 0;
};

// Shared by the queue and its consumer; freed with the last holder, on whichever thread that is.
using SharedBuffer = std::shared_ptr<GrowableBuffer>;

} // namespace Vorel::common
