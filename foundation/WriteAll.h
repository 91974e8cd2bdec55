#pragma once

// Writing every byte of a buffer: the one write loop of the file layers.

#include <cstddef>
#include <cstdint>

namespace Vorel {

// Writes n bytes of data at offset (pwrite), again after a short write and after EINTR. Returns the bytes
// that reached the file: n, or fewer when a write failed (errno is that write's; a write that took
// nothing sets ENOSPC), so a caller may keep the part written.
std::size_t writeAllAt(int fd, const void* data, std::size_t n, std::uint64_t offset);

// The same at the descriptor's own position (write), which then stands after what was written: for a
// stream whose writer keeps the position, a pipe or a device too.
std::size_t writeAll(int fd, const void* data, std::size_t n);

} // namespace Vorel
