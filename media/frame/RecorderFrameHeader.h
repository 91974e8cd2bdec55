// The recorder's own header at the start of a frame's data, and the extension entries that
// version-0x100 headers carry. Only ever read; every field is bounded by the data it came from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace Vorel::codec {

inline constexpr uint16_t kRecorderHeaderMagic = 0x1D15;
inline constexpr uint16_t kFieldPairMagic = 0x1D16;
inline constexpr uint16_t kRecorderHeaderMark = 0xFFFF;
inline constexpr uint16_t kDescriptorVersion = 0x200;
inline constexpr uint16_t kExtensionVersion = 0x100;

/// True when the data begins with 0x1D15 0xFFFF.
bool isRecorderFrameHeader(const uint8_t* data, size_t size);
/// True when the data begins with 0x1D16 0xFFFF (an ML-JPEG field pair).
bool isFieldPairHeader(const uint8_t* data, size_t size);

struct RecorderFrameHeader {
    /// Bytes a header needs at least; version 0x100 also carries the entry count at offset 28.
    static constexpr size_t kMinSize = 24;
    static constexpr size_t kMinSizeExtension = 32;

    uint16_t magic = 0;
    uint16_t headerLength = 0;
    uint16_t version = 0;
    uint32_t modelId = 0;      // version 0x200
    std::array<char, 4> tag{}; // other versions: the platform tag
    uint16_t extraLength = 0;
    uint8_t extAnnounced = 0; // byte 14
    uint8_t extValue1 = 0;    // byte 15
    uint8_t extValue2 = 0;    // byte 16
    uint8_t scanType = 0;     // byte 19: 1 progressive, 2 interlaced
    uint8_t rateHint = 0;     // byte 23
    int32_t entryCount = 0;   // version 0x100

    enum class Result { None, Valid, Damaged };

    /// Reads the header at the start of data. None: the data carries no header (magic and mark do not
    /// match). Damaged: the magic matches but the header is shorter than it must be or its payload
    /// offset lies beyond the data. Valid: every field was read and payloadOffset() <= size.
    Result read(const uint8_t* data, size_t size);

    uint32_t payloadOffset() const { return uint32_t(headerLength) + extraLength; }
    bool hasTag(const char (&t)[5]) const {
        return tag[0] == t[0] && tag[1] == t[1] && tag[2] == t[2] && tag[3] == t[3];
    }
    bool isFieldPair() const { return magic == kFieldPairMagic; }
};

/// The platform tag is one of H264, Q264, MPG4, MJPG.
bool isStandardCodecTag(const RecorderFrameHeader& header);

/// One entry of a version-0x100 header: type, entry header length, data length and the data, which
/// the walk has already checked to lie within the frame's data.
struct RecorderExtensionEntry {
    static constexpr size_t kMinHeaderLength = 6;
    static constexpr uint8_t kCellMaskType = 1;

    uint8_t type = 0;
    uint8_t entryHeaderLength = 0;
    uint16_t dataLength = 0;
    const uint8_t* data = nullptr;
};

/// Cell mask of a type-1 entry: 40 x 30 cells, one bit each.
inline constexpr size_t kCellMaskBytes = 150;
using CellMask = std::array<uint8_t, kCellMaskBytes>;

/// Walks the extension entries of a valid version-0x100 header over the frame data. The walk stops at the
/// entry count, at an entry whose header is shorter than 6 bytes, and at an entry that runs past the data.
/// Returns the number of entries visited.
int walkExtensionEntries(const RecorderFrameHeader& header, const uint8_t* data, size_t size,
                         const std::function<void(const RecorderExtensionEntry&)>& visit);

/// Copies the mask of a type-1 entry: at most 150 bytes, the rest of the mask zero.
void copyCellMask(const RecorderExtensionEntry& entry, CellMask& mask);

/// Cell masks of a frame: only headers of version 0x100 with the tag UVOB or UVOM carry them.
/// Calls visit for every type-1 entry; returns the number of masks found.
int forEachCellMask(const uint8_t* data, size_t size, const std::function<void(const CellMask&)>& visit);
/// The same walk over a header already read from the data (read: what RecorderFrameHeader::read gave).
int forEachCellMask(const RecorderFrameHeader& header, RecorderFrameHeader::Result read, const uint8_t* data,
                    size_t size, const std::function<void(const CellMask&)>& visit);

} // namespace Vorel::codec
