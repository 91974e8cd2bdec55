#include "foundation/WriteAll.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace Vorel {

std::size_t writeAllAt(int fd, const void* data, std::size_t n, std::uint64_t offset) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pwrite(fd, in + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (r == 0) {
            errno = ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(r);
    }
    return done;
}

} // namespace Vorel
