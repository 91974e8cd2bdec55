#pragma once

#include <cstdint>
#include <string_view>

namespace Vorel {

class IDisk;

// The first read of an open host that failed or ended before the bytes asked for. Only bytes inside the
// size the host had when it was opened count: a read past that end is a request outside the file, while
// a host that stops delivering bytes it had is failing (a media error, a file cut while open).
struct ReadFault {
    bool happened = false;
    int error = 0;       // the errno of the failed read; 0: the file ended before the bytes asked for
    uint64_t offset = 0; // host offset of the first byte that did not read
};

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

    // True when a read costs no system call (the host is mapped into memory): a window then reads each
    // request straight from the host instead of through its cached sectors.
    virtual bool readsFromMemory() const { return false; }

    // Makes what was written durable (on a file: fsync). False when the host cannot promise it.
    virtual bool sync() = 0;

    // The first read fault since the host was opened or the fault was last cleared; it stays (later faults
    // do not replace it) until clearReadFault, so a job that clears it when it starts learns whether any
    // of its reads failed. Hosts that cannot fail (in memory) never have one.
    virtual ReadFault readFault() const { return {}; }
    virtual void clearReadFault() {}
};

} // namespace Vorel
