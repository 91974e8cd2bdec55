/*
 * Decodes the little-endian recorder header at the start of a frame's data and walks the extension
 * entries that follow it. RecorderFrameHeader::read comes first, since it fills the length,
 * version and entry count that walkExtensionEntries starts from and stops at. forEachCellMask
 * filters that walk by platform tag and entry type. Entries point into the caller's buffer, so it
 * must stay alive during a visit.
 */
#include "media/frame/RecorderFrameHeader.h"

#include "media/base/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace Vorel::codec {

namespace {
bool beginsWith(const uint8_t* data, size_t size, uint16_t magic) {
    return data != nullptr && size >= 4 && loadLe16(data) == magic &&
           loadLe16(data + 2) == kRecorderHeaderMark;
}
} // namespace

bool isRecorderFrameHeader(const uint8_t* data, size_t size) {
    return beginsWith(data, size, kRecorderHeaderMagic);
}

bool isFieldPairHeader(const uint8_t* data, size_t size) {
    return beginsWith(data, size, kFieldPairMagic);
}

RecorderFrameHeader::Result RecorderFrameHeader::read(const uint8_t* data, size_t size) {
    *this = RecorderFrameHeader{};
    if (!isRecorderFrameHeader(data, size) && !isFieldPairHeader(data, size))
        return Result::None;
    // Set before the size check, so a Damaged result from short data still tells a field pair from
    // an ordinary header.
    magic = loadLe16(data);
    if (size < kMinSize)
        return Result::Damaged;
    headerLength = loadLe16(data + 4);
    version = loadLe16(data + 6);
    // The same four bytes are kept both as a number and as characters; the version decides which
    // reading counts.
    modelId = loadLe32(data + 8);
    std::memcpy(tag.data(), data + 8, 4);
    extraLength = loadLe16(data + 12);
    extAnnounced = data[14];
    extValue1 = data[15];
    extValue2 = data[16];
    scanType = data[19];
    rateHint = data[23];
    if (magic == kRecorderHeaderMagic && version == kExtensionVersion) {
        // The entry count takes bytes 28 to 31, so this version needs 32 bytes where the others
        // need 24.
        if (size < kMinSizeExtension)
            return Result::Damaged;
        entryCount = int32_t(loadLe32(data + 28));
    }
    // A payload offset beyond the data would hand the decoders a negative length.
    if (payloadOffset() > size)
        return Result::Damaged;
    // Equality passes: with headerLength 32 and extraLength 40, 72 bytes are Valid with an empty
    // payload, 71 are Damaged.
    return Result::Valid;
}

bool isStandardCodecTag(const RecorderFrameHeader& header) {
    return header.hasTag("H264") || header.hasTag("Q264") || header.hasTag("MPG4") || header.hasTag("MJPG");
}

int walkExtensionEntries(const RecorderFrameHeader& header, const uint8_t* data, size_t size,
                         const std::function<void(const RecorderExtensionEntry&)>& visit) {
    if (data == nullptr || header.magic != kRecorderHeaderMagic || header.version != kExtensionVersion)
        return 0;
    size_t pos = header.headerLength;
    int visited = 0;
    for (int32_t i = 0; i < header.entryCount; ++i) {
        // The first test must precede the subtraction, which is unsigned and would wrap to a huge
        // remainder.
        if (pos > size || size - pos < RecorderExtensionEntry::kMinHeaderLength)
            break;
        RecorderExtensionEntry entry;
        entry.type = data[pos];
        entry.entryHeaderLength = data[pos + 3];
        entry.dataLength = loadLe16(data + pos + 4);
        // An entry header shorter than its own fields would make the walk go round in place.
        if (entry.entryHeaderLength < RecorderExtensionEntry::kMinHeaderLength)
            break;
        // An 8-byte entry header with 150 data bytes gives 158, the distance to the next entry.
        const size_t total = size_t(entry.entryHeaderLength) + entry.dataLength;
        if (total > size - pos)
            break;
        entry.data = data + pos + entry.entryHeaderLength;
        visit(entry);
        ++visited;
        pos += total;
    }
    return visited;
}

void copyCellMask(const RecorderExtensionEntry& entry, CellMask& mask) {
    mask.fill(0);
    if (entry.data == nullptr)
        return;
    // An entry of 100 bytes leaves the last 50 mask bytes at the zero filled in above.
    std::memcpy(mask.data(), entry.data, std::min<size_t>(kCellMaskBytes, entry.dataLength));
}

int forEachCellMask(const uint8_t* data, size_t size, const std::function<void(const CellMask&)>& visit) {
    RecorderFrameHeader header;
    // The header goes by reference, so the callee sees the fields that read fills while the
    // arguments are evaluated.
    return forEachCellMask(header, header.read(data, size), data, size, visit);
}

int forEachCellMask(const RecorderFrameHeader& header, RecorderFrameHeader::Result read, const uint8_t* data,
                    size_t size, const std::function<void(const CellMask&)>& visit) {
    if (read != RecorderFrameHeader::Result::Valid || header.magic != kRecorderHeaderMagic ||
        header.version != kExtensionVersion || !(header.hasTag("UVOB") || header.hasTag("UVOM")))
        return 0;
    int masks = 0;
    // Masks are counted apart because the walk's own result also includes entries of other types.
    walkExtensionEntries(header, data, size, [&](const RecorderExtensionEntry& entry) {
        if (entry.type != RecorderExtensionEntry::kCellMaskType)
            return;
        CellMask mask;
        copyCellMask(entry, mask);
        visit(mask);
        ++masks;
    });
    return masks;
}

} // namespace Vorel::codec
