#include "tools/make-sample/SampleDamage.h"

#include "foundation/MemoryStream.h"
#include "storage/host/FileHandler.h"
#include "storage/image/StorageLayout.h"
#include "storage/records/IFingerPrint.h"
#include "tools/make-sample/SampleOptions.h"
#include "tools/make-sample/SampleRecording.h"

#include <filesystem>

namespace Vorel::sample {

namespace {

// Frame i's index entry as stored: the entries follow one another from the start of "frame.idx".
bool storedEntry(FileHandler& host, const StorageLayout& layout, size_t i, FrameHeader& entry) {
    uint8_t raw[FrameHeader::recordSize];
    if (host.readAt(raw, layout.frameIndexOffset() + uint64_t(i) * sizeof raw, sizeof raw) != sizeof raw)
        return false;
    MemoryStream in(raw, sizeof raw);
    entry.deserialize(in);
    return true;
}

// The last byte the fingerprint samples (of a large frame it takes every n-th byte only): past the
// recorder header, so the frame still parses, and sure to fail the check.
bool flipSampledByte(FileHandler& host, const StorageLayout& layout, size_t i, SampleFrame& p) {
    FrameHeader entry;
    if (!storedEntry(host, layout, i, entry))
        return false;
    const uint32_t headerBytes = FrameHeader::recordSize + (p.frame.isAudio() ? 0 : Frame::extensionSize);
    const uint32_t size = uint32_t(p.data.size());
    const uint32_t step = size <= IFingerPrint::sampleLimit ? 1 : size / IFingerPrint::sampleLimit + 1;
    const uint32_t flipped = (IFingerPrint::sampleSize(size) - 1) * step;
    const uint64_t at = layout.frameDataOffset() + entry.dataPosition + headerBytes + flipped;
    uint8_t b = 0;
    if (host.readAt(&b, at, 1) != 1)
        return false;
    b ^= 0x5A;
    if (host.writeAt(&b, at, 1) != 1)
        return false;
    p.data[flipped] ^= 0x5A;
    return true;
}

} // namespace

bool damageSample(const SampleOptions& o, const StorageLayout& layout, std::vector<SampleFrame>& frames,
                  std::string& error) {
    if (o.flipFrame < 0 && o.breakIndex < 0 && o.truncateTo < 0)
        return true;
    error = "cannot damage the copy as asked (frame number out of range?)";
    if ((o.flipFrame >= 0 && size_t(o.flipFrame) >= frames.size()) ||
        (o.breakIndex >= 0 && size_t(o.breakIndex) >= frames.size()))
        return false;
    if (o.flipFrame >= 0 || o.breakIndex >= 0) {
        FileHandler host;
        uint64_t size = 0;
        if (!host.openFile(o.out, size, true))
            return false;
        if (o.flipFrame >= 0 &&
            !flipSampledByte(host, layout, size_t(o.flipFrame), frames[size_t(o.flipFrame)]))
            return false;
        // An invalid type breaks the entry.
        const uint8_t bad = 0xEE;
        if (o.breakIndex >= 0 &&
            host.writeAt(&bad, layout.frameIndexOffset() + uint64_t(o.breakIndex) * FrameHeader::recordSize,
                         1) != 1)
            return false;
    }
    if (o.truncateTo >= 0) {
        std::error_code ec;
        std::filesystem::resize_file(o.out, uint64_t(o.truncateTo), ec);
        if (ec)
            return false;
    }
    error.clear();
    return true;
}

} // namespace Vorel::sample
