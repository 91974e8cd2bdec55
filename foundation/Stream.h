#pragma once

#include <cstdint>

namespace Vorel {

// The serializer of fixed-size on-disk records: fields are written or read one after another, without
// gaps, each in the host's (little-endian) byte order. Every operation reports whether it succeeded.
class Stream {
public:
    virtual ~Stream() = default;

    virtual bool seek(std::uint32_t position) = 0;
    virtual bool skip(std::uint32_t count) = 0;
    virtual bool read(void* destination, std::uint32_t count) = 0;
    virtual bool write(const void* source, std::uint32_t count) = 0;
    // Writes count zero bytes (reserved record tails); false at the first failed write.
    virtual bool writeZeros(std::uint32_t count);
};

} // namespace Vorel
