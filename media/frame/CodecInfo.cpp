/*
 * Follows the container from its CodecInfo record to the video and VBI planes and on to the coded
 * picture. Each step copies a record's first bytes and follows an offset counted in 4-byte units,
 * with the payload's base and size carried along for the next bounds check. Planes are returned
 * without a look at their magic, so callers must test isValid.
 */
#include "media/frame/CodecInfo.h"

#include <algorithm>
#include <cstring>

namespace Vorel::codec {

PlaneHeader::PlaneHeader(const uint8_t* base, size_t size, size_t offset, size_t limit)
    : base_(base), size_(size), offset_(offset) {
    if (base == nullptr || offset >= size)
        return;
    const size_t avail = size - offset;
    if (avail < 4) {
        std::memcpy(bytes_.data(), base + offset, avail);
        return;
    }
    const size_t count = size_t(base[offset + 2]) | (size_t(base[offset + 3]) << 8);
    // A count of 2 copies 12 bytes. In a video plane word 6 then stays zero, which dataPlane takes
    // as no data plane.
    const size_t n = std::min({4 * count + 4, limit, avail, kMaxBytes});
    std::memcpy(bytes_.data(), base + offset, n);
}

PlaneHeader copyPlaneHeader(const uint8_t* base, size_t size, size_t offset) {
    return PlaneHeader(base, size, offset, 16);
}

PlaneHeader copyVbiHeader(const uint8_t* base, size_t size, size_t offset) {
    return PlaneHeader(base, size, offset, 8);
}

const uint8_t* DataPlane::picture() const {
    const size_t at = head_.offset() + kPictureOffset;
    // A start exactly at the payload's end is allowed and goes with a pictureLength of 0.
    if (head_.base() == nullptr || at > head_.size())
        return nullptr;
    return head_.base() + at;
}

size_t DataPlane::pictureLength() const {
    const size_t at = head_.offset() + kPictureOffset;
    if (head_.base() == nullptr || at > head_.size())
        return 0;
    return std::min(length(), head_.size() - at);
}

std::optional<DataPlane> VideoPlane::dataPlane() const {
    const size_t words = head_.word(6);
    if (words == 0)
        return std::nullopt;
    // Relative to the video plane itself, unlike the offsets in CodecInfo, which count from the
    // payload's start.
    return DataPlane(copyPlaneHeader(head_.base(), head_.size(), head_.offset() + 4 * words));
}

std::optional<VideoPlane> CodecInfo::videoPlane() const {
    const size_t words = head_.word(3); // second u16 of entry 0
    if (words == 0)
        return std::nullopt;
    return VideoPlane(copyPlaneHeader(head_.base(), head_.size(), 4 * words));
}

std::optional<VBIPlane> CodecInfo::vbiPlane() const {
    const size_t words = head_.word(5); // second u16 of entry 1
    if (words == 0)
        return std::nullopt;
    return VBIPlane(copyVbiHeader(head_.base(), head_.size(), 4 * words));
}

} // namespace Vorel::codec
