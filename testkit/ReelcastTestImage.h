#pragma once

// A Reelcast image on a memory host, formatted through the Reelcast storage and filled through the bank
// writers: one new partition with a frame, a text-in, an event-log and a clip bank. Tests build images to
// open with it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/banks/ClipWriter.h"
#include "storage/banks/EventLogWriter.h"
#include "storage/banks/FrameWriter.h"
#include "storage/banks/TextInWriter.h"
#include "storage/host/PFilePool.h"
#include "storage/image/StorageLayout.h"
#include "storage/image/ZavroDisk.h"
#include "storage/model/BankPool.h"
#include "storage/reelcast/ReelcastStorage.h"
#include "testkit/VectorHost.h"

namespace Vorel::testkit {

class ReelcastTestImage {
public:
    static constexpr uint32_t mib = 1u << 20;
    static constexpr uint32_t executableSize = mib;

    // Section sizes beyond the three fixed ones: frame index and data, text-in index and data, event log,
    // clip data (one clip slot spans it).
    explicit ReelcastTestImage(uint32_t frameIndex = 0x8000, uint32_t frameData = 0x100000,
                               uint32_t textIndex = 0x4000, uint32_t textData = 0x10000,
                               uint32_t eventLog = 0x4000, uint32_t clipData = 0x4000);
    ~ReelcastTestImage();

    bool writeFrame(Frame& frame, FrameWriter::Seal seal = FrameWriter::Seal::sign) {
        return frames.writeFrame(frame, seal);
    }
    bool writeText(TextInRecord& record) { return texts.writeRecord(record); }
    bool writeEvent(const EventLogRecord& record) { return events.writeRecord(record); }
    bool writeClip(const ClipRecord& clip) { return clips.writeClip(clip); }
    // Flushes every writer with its bank record and hangs them off.
    bool finish();

    ReelcastStorage& storage() { return *storage_; }
    const StorageLayout& layout() const { return layout_; }
    const std::vector<uint8_t>& bytes() const { return host_->bytes; }

    FrameWriterForTimeLapse frames;
    TextInWriter texts;
    EventLogWriter events;
    ClipWriter clips;

private:
    std::shared_ptr<HostState> host_;
    StorageLayout layout_;
    std::unique_ptr<PFilePool> files_;
    std::unique_ptr<BankPool> banks_;
    std::unique_ptr<ZavroDisk> disk_;
    std::unique_ptr<ReelcastStorage> storage_;
    bool finished_ = false;
};

} // namespace Vorel::testkit
