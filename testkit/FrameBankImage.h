#pragma once
// Frame banks written with our frame writer into partitions of one in-memory storage, published to a
// storage group: what the frame tracker walks. Each frame's data is a pattern derived from its key id, so
// a reader of the data can check that the bytes it got are that frame's.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Spot.h"
#include "storage/model/Bank.h"
#include "storage/model/StorageGroup.h"
#include "storage/records/Frame.h"
#include "testkit/FrameBankAppender.h"
#include "testkit/MemoryImage.h"
#include "testkit/PublishedGroup.h"

namespace Vorel::testkit {

struct FrameSpec {
    uint8_t type = 1; // 0 key, 1 inter, 2 audio
    uint8_t channel = 0;
    Spot time;
    uint32_t size = 64;
    uint8_t flags = 1; // with FrameFlag::FINGERPRINT the writer signs the frame
};

// Byte i of the data of the frame with key id `key`.
inline uint8_t patternByte(uint32_t key, uint32_t i) {
    return uint8_t((key * 2654435761u >> 13) + i * 131u + (i >> 8));
}

class FrameBankImage {
public:
    struct Layout {
        uint32_t banks = 16; // bank numbers 1 .. banks, each with its own info section
        uint32_t partitions = 4;
        uint32_t frameIndex = 64 * 1024;
        uint32_t frameData = 1024 * 1024;
        uint32_t sectorSize = 4096;
    };

    explicit FrameBankImage(const Layout& layout)
        : layout_(layout), mem_(sections(layout), bankFiles(layout),
                                {40, layout.sectorSize, layout.banks + 1, layout.partitions}) {
        mem_.host().logCalls = false;
    }
    FrameBankImage(const FrameBankImage&) = delete;
    FrameBankImage& operator=(const FrameBankImage&) = delete;

    // Writes one bank of the type (5, 6 or 7 + camera) into partition number `partition` (made on first use;
    // partitions must be given in time order). A pre-event bank's entries are cut into `segments` runs in
    // order, together covering every entry. Null when no bank or partition is left or a frame does not fit.
    Bank* addBank(unsigned partition, uint8_t type, const std::vector<FrameSpec>& frames,
                  uint32_t segments = 1) {
        Bank* bank = banks_.open(partition, type);
        if (bank == nullptr)
            return nullptr;
        std::vector<uint8_t> data;
        for (const FrameSpec& s : frames) {
            data.resize(s.size);
            const uint32_t key = nextKey_++;
            for (uint32_t i = 0; i < s.size; ++i)
                data[i] = patternByte(key, i);
            Frame f;
            f.clear();
            f.type = s.type;
            f.channel = s.channel;
            f.audioChannel = s.type == 2 ? s.channel : 255;
            f.time = s.time;
            f.size = s.size;
            f.flags = s.flags;
            f.keyId = key;
            f.data = data.data();
            if (s.type != 2)
                f.setExtText("cam");
            if (!banks_.write(f))
                break;
            ++entries_;
        }
        return banks_.close(segments) ? bank : nullptr;
    }

    // Publishes the storage to the group; call after the banks are written.
    StorageGroup& group() { return group_.group(); }

    MemoryImage& memory() { return mem_; }
    // Index entries written.
    uint64_t entries() const { return entries_; }
    // Where the frame index section starts in the image bytes.
    uint64_t frameIndexBase() const { return uint64_t(layout_.banks) * infoSize; }

private:
    static constexpr uint32_t infoSize = 4096; // holds a full segment table at offset 128

    static SectionSizes bankFiles(const Layout& layout) {
        SectionSizes b;
        b.bankCount = layout.banks + 1; // bank 0 is the info bank
        b.clipIndex = b.clipData = b.clipSegment = 4096;
        return b;
    }
    static std::vector<Section> sections(const Layout& layout) {
        std::vector<Section> s;
        for (uint32_t n = 1; n <= layout.banks; ++n)
            s.push_back({"info" + std::to_string(n), infoSize});
        for (const Section& b : bankSections(4096, layout.frameIndex, layout.frameData, 4096))
            if (b.name != "info")
                s.push_back(b);
        return s;
    }

    Layout layout_;
    MemoryImage mem_;
    FrameBankAppender banks_{mem_.storage()};
    PublishedGroup group_{mem_.storage()}; // after the image: taken out of the group before it goes
    uint32_t nextKey_ = 1;
    uint64_t entries_ = 0;
};

} // namespace Vorel::testkit
