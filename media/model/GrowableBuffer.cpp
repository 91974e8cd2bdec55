/*
 * Holds one heap block that is replaced only when a larger one is asked for, and reports failed
 * allocations as null or false.
 */
#include "media/model/GrowableBuffer.h"

#include <cstring>
#include <new>

namespace Vorel::common {

namespace {
thread_local int allocationFault = 0;

bool injectedFault() {
    if (allocationFault <= 0)
        return false;
    // With 3 set, two allocations pass and the third fails; the counter is then 0, so later ones
    // succeed.
    return --allocationFault == 0;
}

std::unique_ptr<std::uint8_t[]> newBlock(std::uint32_t n) {
    if (injectedFault())
        return nullptr;
    try {
        // The bytes start uninitialised.
        return std::make_unique_for_overwrite<std::uint8_t[]>(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
} // namespace

void GrowableBuffer::failAllocationAfter(int k) {
    allocationFault = k;
}

bool GrowableBuffer::allocate(std::uint32_t n) {
    // Freeing first keeps the old and new blocks from coexisting and leaves capacity 0 on failure.
    release();
    if (n == 0)
        return false;
    data_ = newBlock(n);
    if (!data_)
        return false;
    capacity_ = n;
    return true;
}

std::uint8_t* GrowableBuffer::reserve(std::uint32_t n) {
    if (n == 0) {
        release();
        return nullptr;
    }
    if (n > capacity_ && !allocate(n))
        return nullptr;
    return data_.get();
}

bool GrowableBuffer::assign(std::uint32_t n, const std::uint8_t* src) {
    if (src == nullptr)
        return false;
    std::uint8_t* block = reserve(n);
    if (block == nullptr)
        return false;
    // src must not point into this buffer, whose block reserve() may have freed.
    std::memcpy(block, src, n);
    return true;
}

bool GrowableBuffer::release() {
    data_.reset();
    capacity_ = 0;
    return true;
}

} // namespace Vorel::common
