/*
 * Repeats a write call until the whole buffer is taken or a call fails. The two public functions
 * differ just in the call they pass in, pwrite or write.
 */
#include "foundation/WriteAll.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace Vorel {

namespace {

// write(done) writes from byte done on and answers as write(2) does.
template <typename Write>
std::size_t writeAllWith(std::size_t n, Write&& write) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = write(done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Without this case a call that takes nothing would be repeated forever.
        if (r == 0) {
            errno = ENOSPC;
            break;
        }
        // With n = 10 and a first write of 4, the next call starts at byte 4 and asks for 6.
        done += static_cast<std::size_t>(r);
    }
    return done;
}

} // namespace

std::size_t writeAllAt(int fd, const void* data, std::size_t n, std::uint64_t offset) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    return writeAllWith(n, [&](std::size_t done) {
        return ::pwrite(fd, in + done, n - done, static_cast<off_t>(offset + done));
    });
}

std::size_t writeAll(int fd, const void* data, std::size_t n) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    return writeAllWith(n, [&](std::size_t done) { return ::write(fd, in + done, n - done); });
}

} // namespace Vorel
