#pragma once
// A storage group over one in-memory bank image whose frame banks are written with our frame writer, each
// at its own offsets in the shared frame index and data sections, so that walks can be checked against
// the raw index entries.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/PackedTime.h"
#include "storage/model/StorageGroup.h"
#include "support/PlayGroup.h"
#include "testkit/FrameBankAppender.h"
#include "testkit/MemoryImage.h"
#include "testkit/TestFiles.h"
#include "testkit/TestRecords.h"

namespace Vorel::playtest {

struct FrameSpec {
    uint8_t channel;
    uint32_t second; // after 10:00:00 on 2012-05-08
    uint32_t tick = 0;
    uint8_t type = 0; // 0 key, 1 inter, 2 audio
    uint32_t generation = 1;
    uint32_t size = 0; // data bytes; 0 for a small size derived from the frame's place
};

struct TextSpec {
    uint32_t second; // after 10:00:00 on 2012-05-08
    std::string text;
    uint32_t tick = 0;
    uint32_t channelMask = 1;
    uint32_t generation = 1;
};

struct EventSpec {
    uint32_t second;
    uint32_t word1 = 0;
    std::string text = "event";
    uint32_t tick = 0;
    uint32_t generation = 1;
};

struct ClipSpec {
    uint32_t begin, end; // seconds after 10:00:00
    uint8_t channel;
    uint8_t kind = 5;             // frame bank type holding the clip
    uint16_t frameBankNumber = 1; // clips of one frame bank share an index slot
};

struct HourSpec {
    PackedTime hour;                                // the start of the hour
    std::vector<std::pair<uint8_t, uint8_t>> kinds; // (channel, recording-kind bits), in every minute
};

class FrameImage {
public:
    FrameImage();
    ~FrameImage();

    // Writes one bank of the type (5, 6 or 7 + camera) into partition number `partition` (made on first
    // use; partitions must be given in time order). Pre-event banks get one segment over all their frames.
    Bank* addBank(unsigned partition, uint8_t type, const std::vector<FrameSpec>& frames);
    // Text-in and event-log banks, written with our writers into sections of their own bank number.
    Bank* addTextInBank(unsigned partition, const std::vector<TextSpec>& records);
    Bank* addEventLogBank(unsigned partition, const std::vector<EventSpec>& records);
    // A clip bank written with our clip writer (clips of equal end in one slot are kept once).
    Bank* addClipBank(unsigned partition, const std::vector<ClipSpec>& clips);
    // A recorded-time bank with one hour record (and its minute detail) per entry, hours in time order.
    Bank* addRecTimeBank(unsigned partition, const std::vector<HourSpec>& hours);
    // Publishes the storage to the group; call once after the banks are written.
    StorageGroup& group();

    // The host bytes written to a file, and the arguments that tell the oracle where each bank's index
    // entries lie ("partition:order:first:last" with order the chain's place in the merge list).
    std::string writeImageFile(const std::string& name);
    std::vector<std::string> bankArgs() const;
    uint64_t frameIndexBase() const { return image_.sectionBase("frame.idx"); }
    // "kind:partition:order:indexBase:dataBase:end" for each text-in (event-log) bank written, for
    // record_oracle.py: order is the bank's place among those written, end its index (data) end.
    std::vector<std::string> textInArgs() const;
    std::vector<std::string> eventLogArgs() const;
    testkit::MemoryImage& image() { return image_; }

private:
    struct Written {
        unsigned partition;
        uint8_t type;
        Bank* bank;
    };
    Partition* partition(unsigned n);
    std::vector<std::string> recordArgs(uint8_t type) const;

    testkit::MemoryImage image_;
    PlayGroup play_{image_};
    testkit::FrameBankAppender frames_{image_.storage()};
    std::vector<Written> banks_;
};

// Runs a python3 script from tests/playback with the arguments; its standard output, or "" on failure.
std::string runOracle(const std::string& script, const std::vector<std::string>& args);

} // namespace Vorel::playtest
