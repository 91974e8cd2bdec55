/*
 * Copies bytes to and from a fixed buffer at a moving position. The whole count is checked first,
 * so a transfer happens fully or not at all.
 */
#include "foundation/MemoryStream.h"

#include <cstring>

namespace Vorel {

bool MemoryStream::seek(std::uint32_t position) {
    // The end itself is allowed. Keeping position_ at or below size_ stops the subtraction in
    // fits() from wrapping.
    if (position > size_)
        return false;
    position_ = position;
    return true;
}

bool MemoryStream::skip(std::uint32_t count) {
    if (!fits(count))
        return false;
    position_ += count;
    return true;
}

bool MemoryStream::read(void* destination, std::uint32_t count) {
    if (!fits(count))
        return false;
    // A zero count may come with a null pointer, which memcpy must not be given.
    if (count != 0)
        std::memcpy(destination, buffer_ + position_, count);
    position_ += count;
    return true;
}

bool MemoryStream::write(const void* source, std::uint32_t count) {
    if (!fits(count))
        return false;
    if (count != 0)
        std::memcpy(buffer_ + position_, source, count);
    position_ += count;
    return true;
}

bool MemoryStream::writeZeros(std::uint32_t count) {
    if (!fits(count))
        return false;
    if (count != 0)
        std::memset(buffer_ + position_, 0, count);
    position_ += count;
    return true;
}

} // namespace Vorel
