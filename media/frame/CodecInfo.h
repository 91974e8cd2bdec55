// The container around ML-JPEG pictures: a CodecInfo with its VideoPlane, optional VBIPlane and the
// DataPlane holding the coded picture. Each record is consulted only through a bounded copy of its first
// bytes, so a count or offset from the file never leads a read outside the payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace Vorel::codec {

/// The first bytes of one record, copied into a zeroed buffer: min(4 n + 4, limit) bytes where n is the
/// record's count word, and never more than the payload holds from the record's start.
class PlaneHeader {
public:
    static constexpr size_t kMaxBytes = 16;

    PlaneHeader() = default;
    PlaneHeader(const uint8_t* base, size_t size, size_t offset, size_t limit);

    uint16_t word(size_t index) const {
        return index < kMaxBytes / 2 ? uint16_t(bytes_[2 * index] | (bytes_[2 * index + 1] << 8)) : 0;
    }

    /// Where the record lies in the payload, and how many payload bytes follow its start.
    const uint8_t* base() const { return base_; }
    size_t size() const { return size_; }
    size_t offset() const { return offset_; }

private:
    std::array<uint8_t, kMaxBytes> bytes_{};
    const uint8_t* base_ = nullptr;
    size_t size_ = 0;
    size_t offset_ = 0;
};

/// Copies the first min(4 n + 4, 16) bytes of a container or video plane at offset of the payload.
PlaneHeader copyPlaneHeader(const uint8_t* base, size_t size, size_t offset);
/// Copies the first min(4 n + 4, 8) bytes of a VBI plane at offset of the payload.
PlaneHeader copyVbiHeader(const uint8_t* base, size_t size, size_t offset);

class DataPlane {
public:
    static constexpr uint16_t kMagic = 0xDA7A;
    static constexpr size_t kPictureOffset = 36;

    explicit DataPlane(const PlaneHeader& head) : head_(head) {}
    bool isValid() const { return head_.word(0) == kMagic; }
    /// Length of the coded picture as the plane announces it: 4 x its count word.
    size_t length() const { return 4 * size_t(head_.word(1)); }
    /// The coded picture, 36 bytes after the plane's start; null when the payload ends before it.
    const uint8_t* picture() const;
    /// The announced length, cut to what the payload holds.
    size_t pictureLength() const;

private:
    PlaneHeader head_;
};

class VideoPlane {
public:
    static constexpr uint16_t kMagic = 0x1DE0;

    explicit VideoPlane(const PlaneHeader& head) : head_(head) {}
    bool isValid() const { return head_.word(0) == kMagic; }
    uint16_t width() const { return head_.word(3); }
    uint16_t height() const { return head_.word(4); }
    uint16_t fieldNumber() const { return head_.word(5); }
    /// The data plane at 4 x the offset word from this plane's start; none when the word is 0.
    std::optional<DataPlane> dataPlane() const;

private:
    PlaneHeader head_;
};

class VBIPlane {
public:
    static constexpr uint16_t kMagic = 0x0AB1;

    explicit VBIPlane(const PlaneHeader& head) : head_(head) {}
    bool isValid() const { return head_.word(0) == kMagic; }
    /// The VBI value; counts only when the plane's count is 1 or more (the copy is zero otherwise).
    uint16_t value() const { return head_.word(2); }

private:
    PlaneHeader head_;
};

class CodecInfo {
public:
    static constexpr uint16_t kMagic = 0x1D15;

    /// The container at the start of the payload.
    CodecInfo(const uint8_t* data, size_t size) : head_(copyPlaneHeader(data, size, 0)) {}
    bool isValid() const { return head_.word(0) == kMagic; }
    uint16_t count() const { return head_.word(1); }
    /// Planes at 4 x their offset word from the container's start; none when the word is 0. A plane
    /// whose offset lies beyond the payload reads as zeros and so fails its own magic check.
    std::optional<VideoPlane> videoPlane() const;
    std::optional<VBIPlane> vbiPlane() const;

private:
    PlaneHeader head_;
};

} // namespace Vorel::codec
