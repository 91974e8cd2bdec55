#pragma once

#include <cstddef>
#include <cstdint>

namespace Vorel {

// A 32-byte aligned byte block owned by value (pictures and work buffers of the presentation layer).
// The memory comes from ImagePrimitives::alignedAlloc; an empty buffer holds a null pointer.
class AlignedBuffer {
public:
    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t bytes);
    ~AlignedBuffer();
    AlignedBuffer(AlignedBuffer&& other) noexcept;
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    // Replaces the block by one of the given size (contents undefined); false when memory runs out,
    // leaving the buffer empty.
    bool allocate(std::size_t bytes);
    void release();

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return data_ == nullptr; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace Vorel
