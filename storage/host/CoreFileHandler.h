#pragma once

#include <cstdint>
#include <string_view>

namespace Vorel {

class IDisk;

// The lowest storage layer: one open host file, read and written in byte ranges at 64-bit offsets.
// Everything above reaches the host only through this interface.
class CoreFileHandler {
public:
    virtual ~CoreFileHandler() = default;

    // Opens the owner disk's path (with "/name" appended when name is not empty). requestedSize pre-sizes
    // a new, empty file opened for writing; it is ignored otherwise.
    virtual bool open(IDisk& owner, std::string_view name, uint64_t requestedSize) = 0;
    virtual void close() = 0;

    // Bytes transferred; fewer than n (a read at the end of the file) or 0 on failure.
    virtual uint32_t readAt(void* buffer, uint64_t offset, uint32_t n) = 0;
    virtual uint32_t writeAt(const void* buffer, uint64_t offset, uint32_t n) = 0;

    // Size of the open host in bytes (0 when closed).
    virtual uint64_t size() const = 0;

    // Makes what was written durable (on a file: fsync). False when the host cannot promise it.
    virtual bool sync() = 0;
};

} // namespace Vorel
