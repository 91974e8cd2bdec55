#pragma once

#include "foundation/Stream.h"

#include <bit>
#include <cstdint>

namespace Vorel {

static_assert(std::endian::native == std::endian::little,
              "records are stored little-endian and serialised in host byte order");

// A Stream over a caller-owned buffer of fixed size (usually one record on the caller's stack). The
// stream never owns the buffer. A read, write, skip or seek that would pass the end of the buffer is
// refused with false and changes neither the buffer nor the position.
class MemoryStream : public Stream {
public:
    MemoryStream(void* buffer, std::uint32_t size)
        : buffer_(static_cast<std::uint8_t*>(buffer)), size_(size) {}

    bool seek(std::uint32_t position) override;
    bool skip(std::uint32_t count) override;
    bool read(void* destination, std::uint32_t count) override;
    bool write(const void* source, std::uint32_t count) override;
    bool writeZeros(std::uint32_t count) override;

    std::uint32_t position() const { return position_; }
    std::uint32_t size() const { return size_; }

private:
    bool fits(std::uint32_t count) const { return count <= size_ - position_; }

    std::uint8_t* buffer_;
    std::uint32_t size_;
    std::uint32_t position_ = 0;
};

} // namespace Vorel
