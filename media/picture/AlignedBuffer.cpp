/*
 * Manages one owned block whose pointer and size change together; a move hands both over and
 * leaves the source empty.
 */
#include "media/picture/AlignedBuffer.h"

#include "media/picture/ImagePrimitives.h"

#include <utility>

namespace Vorel {

AlignedBuffer::AlignedBuffer(std::size_t bytes) {
    allocate(bytes);
}

AlignedBuffer::~AlignedBuffer() {
    release();
}

AlignedBuffer::AlignedBuffer(AlignedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept {
    // Without this test a self-assignment would free its own block.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool AlignedBuffer::allocate(std::size_t bytes) {
    // The old block goes first, so its contents are lost even when the allocation fails.
    release();
    data_ = ImagePrimitives::alignedAlloc(bytes);
    size_ = data_ ? bytes : 0;
    return data_ != nullptr;
}

void AlignedBuffer::release() {
    ImagePrimitives::alignedFree(data_);
    data_ = nullptr;
    size_ = 0;
}

} // namespace Vorel
