/*
 * Keeps a byte stream in one heap buffer, with the position for the next access, the size written
 * so far and the capacity behind them. Writes first make sure of room, then copy, then advance;
 * reads never pass the size. Both loading routes check the stored length, prepare the buffer, fill
 * it and set the size last.
 */
#include "foundation/v5/V5MemoryStream.h"

#include "foundation/v5/V5Archive.h"
#include "foundation/v5/V5Exception.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Vorel {

namespace {

std::unique_ptr<uint8_t[]> allocate(uint64_t n, const char* where) {
    try {
        // The library's own exception replaces bad_alloc so that the failing place and requested
        // size travel with it. make_unique also zeroes the bytes.
        return std::make_unique<uint8_t[]>(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        throw V5BadAllocException(V5String(where), static_cast<uint32_t>(n));
    }
}

} // namespace

void V5MemoryStream::init(uint32_t capacity, bool growable, uint32_t maximum) {
    buffer_ = allocate(capacity, "V5MemoryStream::init()");
    capacity_ = capacity;
    size_ = 0;
    position_ = 0;
    // The first capacity doubles as the growth step, so a stream started with capacity 0 cannot
    // grow even when growable.
    step_ = capacity;
    growable_ = growable;
    maximum_ = maximum;
}

void V5MemoryStream::read(void* destination, uint32_t count) {
    // Added in 64 bits so that a large count cannot wrap past the check. At position 8 of 10
    // bytes, a count of 4 gives 12 and throws with nothing read.
    const uint64_t end = uint64_t{position_} + count;
    if (end > size_)
        throw V5RangeException::make(V5String("MemoryStream"), 0, int64_t{size_} - 1,
                                     static_cast<int64_t>(end));
    if (count > 0)
        std::memcpy(destination, buffer_.get() + position_, count);
    position_ += count;
}

void V5MemoryStream::write(const void* source, uint32_t count) {
    reallocIfNeeded(uint64_t{position_} + count);
    if (count > 0)
        std::memcpy(buffer_.get() + position_, source, count);
    advance(count);
}

void V5MemoryStream::fill(uint8_t byte, uint32_t count) {
    reallocIfNeeded(uint64_t{position_} + count);
    if (count > 0)
        std::memset(buffer_.get() + position_, byte, count);
    advance(count);
}

void V5MemoryStream::reset() {
    size_ = 0;
    position_ = 0;
    mark_ = 0;
}

void V5MemoryStream::advance(uint32_t count) {
    position_ += count;
    // Overwriting bytes in the middle leaves the size alone; it grows only when the position
    // passes it.
    size_ = std::max(size_, position_);
}

void V5MemoryStream::reallocIfNeeded(uint64_t needed) {
    static const char* const where = "MemoryStream::reallocIfNeeded()";
    if (needed <= capacity_)
        return;
    if (step_ == 0 || !growable_)
        throw V5RangeException::make(V5String(where), 0, int64_t{capacity_} - 1,
                                     static_cast<int64_t>(needed));
    // With step 100, needing 250 gives 300, and so does needing exactly 200. A maximum of 280
    // lowers that to 280, one of 240 throws, and 0 means no maximum.
    uint64_t newCapacity = uint64_t{step_} * (needed / step_ + 1);
    if (maximum_ != 0 && maximum_ < newCapacity) {
        if (needed > maximum_)
            throw V5RangeException::make(V5String(where), 0, int64_t{maximum_} - 1,
                                         static_cast<int64_t>(needed));
        newCapacity = maximum_;
    }
    if (newCapacity > UINT32_MAX) {
        // Positions are 32 bits: the last step may only reach the largest size they can address.
        if (needed > UINT32_MAX)
            throw V5RangeException::make(V5String(where), 0, int64_t{UINT32_MAX} - 1,
                                         static_cast<int64_t>(needed));
        newCapacity = UINT32_MAX;
    }
    // Allocated before buffer_ is replaced, so a failure here leaves the stream as it was.
    auto grown = allocate(newCapacity, "V5MemoryStream::reallocIfNeeded()");
    if (capacity_ > 0)
        std::memcpy(grown.get(), buffer_.get(), capacity_);
    buffer_ = std::move(grown);
    capacity_ = static_cast<uint32_t>(newCapacity);
}

void V5MemoryStream::prepareLoad(uint32_t length, const char* where) {
    if (length > maxLoadedSize)
        throw V5RangeException::make(V5String(where), 0, maxLoadedSize, length);
    if (length > capacity_ || !buffer_) {
        buffer_ = allocate(length, where);
        capacity_ = length;
    }
    // Size stays 0 until the caller has read the bytes, so a read that throws leaves an empty
    // stream.
    size_ = 0;
    position_ = 0;
}

void V5MemoryStream::save(V5Archive& archive) const {
    archive.putU32(1, size_);
    archive.putBlob(2, buffer_.get(), size_);
}

void V5MemoryStream::load(V5Archive& archive) {
    uint32_t length = 0;
    if (!archive.getU32(1, length)) {
        reset();
        return;
    }
    // The blob is located (and checked to lie inside the archive) before any room is made for it.
    if (!archive.findItem(2, V5Archive::typeBlob, length)) {
        reset();
        return;
    }
    prepareLoad(length, "V5MemoryStream::load()");
    // findItem left the archive's stream at the payload; nothing that moves it may come between
    // the two.
    archive.stream().read(buffer_.get(), length);
    size_ = length;
}

void V5MemoryStream::write(V5Stream& stream) const {
    stream.writeU32(size_);
    if (size_ > 0)
        stream.write(buffer_.get(), size_);
}

void V5MemoryStream::read(V5Stream& stream) {
    const uint32_t length = stream.readU32();
    // Checked before prepareLoad, so a damaged length cannot cause a large allocation.
    if (length > stream.remaining())
        throw V5RangeException::make(V5String("V5MemoryStream::read()"), 0, stream.remaining(), length);
    prepareLoad(length, "V5MemoryStream::read()");
    if (length > 0)
        stream.read(buffer_.get(), length);
    size_ = length;
}

} // namespace Vorel
