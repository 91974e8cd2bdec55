#pragma once
// A recording for the tracker, loader and Player tests, written with our writers into one in-memory bank
// image and published to a storage group: frame banks of every kind (each at its own offsets in the shared
// frame index and data sections) whose frames carry chosen key ids, fingerprints (sound or deliberately
// wrong) and damage (an index entry or a data record spoiled after writing), and text-in, event-log, clip
// and recorded-time banks in sections of their own bank number. It also tells the python oracles where
// each bank's records lie in the image bytes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/PackedTime.h"
#include "foundation/Spot.h"
#include "storage/model/StorageGroup.h"
#include "testkit/FrameBankAppender.h"
#include "testkit/MemoryImage.h"
#include "testkit/PublishedGroup.h"
#include "testkit/TestFiles.h"
#include "testkit/TestRecords.h"

namespace Vorel::testkit {

// Second s after 10:00:00 on 2012-05-08 (s below 14 hours), of the generation.
Spot at(uint32_t second, uint32_t tick = 0, uint32_t generation = 1);

// One frame to write.
struct Shot {
    enum Seal : uint8_t { unsealed, sealed, forged }; // no fingerprint, a sound one, a wrong one
    enum Damage : uint8_t { intact, badIndex, badData };
    // The key id that stands for the frame's place in the index: each frame then has a key id of its own,
    // and its data is testkit::makeFrame's for that key id.
    static constexpr uint32_t placeKey = 0xFFFFFFFFu;

    Shot() = default;
    // A frame at second s after 10:00:00 (type 0 key, 1 inter, 2 audio), keyed by its place.
    Shot(uint8_t channel, uint32_t second, uint32_t tick = 0, uint8_t type = 0, uint32_t generation = 1,
         uint32_t size = 0)
        : channel(channel), time(at(second, tick, generation)), type(type), size(size) {}

    uint8_t channel = 0;
    Spot time;
    uint8_t type = 0; // 0 key, 1 inter, 2 audio, 3 text
    uint32_t keyId = placeKey;
    Seal seal = unsealed;
    Damage damage = intact;
    uint8_t audioChannel = 255; // audio frames: the camera they belong to (the channel when 255)
    uint32_t size = 0; // 0: a size derived from the place in the image, some above the sampling limit
};

Shot key(uint8_t channel, const Spot& time, uint32_t keyId, Shot::Seal seal = Shot::unsealed);
Shot inter(uint8_t channel, const Spot& time, uint32_t keyId, Shot::Seal seal = Shot::unsealed);
Shot audio(uint8_t channel, const Spot& time, uint8_t camera);
Shot damaged(Shot shot, Shot::Damage damage);

struct TextLine {
    Spot time;
    uint32_t channelMask = 0xFFFFFFFFu;
    std::string text;
    uint8_t kind = 0; // the record's second byte
};

struct EventLine {
    Spot time;
    std::string text = "event";
    uint32_t word1 = 0;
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

// Where a shot went.
struct WrittenShot {
    Shot shot;
    uint32_t indexOffset; // in "frame.idx"
    uint32_t dataPosition;
    std::vector<uint8_t> data;
};

class PlaybackImage {
public:
    PlaybackImage();
    ~PlaybackImage();
    PlaybackImage(const PlaybackImage&) = delete;
    PlaybackImage& operator=(const PlaybackImage&) = delete;

    // One frame bank of the type (5, 6 or 7 + camera) in partition number `partition` (partitions made on
    // first use; give them in time order). Pre-event banks get one segment over all their frames.
    Bank* addFrames(unsigned partition, uint8_t type, const std::vector<Shot>& shots);
    // Text-in and event-log banks, written with our writers.
    Bank* addTexts(unsigned partition, const std::vector<TextLine>& lines);
    Bank* addEvents(unsigned partition, const std::vector<EventLine>& lines);
    // A clip bank written with our clip writer (clips of equal end in one slot are kept once).
    Bank* addClips(unsigned partition, const std::vector<ClipSpec>& clips);
    // A recorded-time bank with one hour record (and its minute detail) per entry, hours in time order.
    Bank* addRecordedHours(unsigned partition, const std::vector<HourSpec>& hours);
    // Publishes the storage to the group; call after every bank is written.
    StorageGroup& group() { return published_.group(); }

    const std::vector<WrittenShot>& shots() const { return written_; }
    // The image bytes in a file of that name under the build folder; the file's path.
    std::string writeImageFile(const std::string& name);
    uint64_t sectionBase(const std::string& name) const { return image_.sectionBase(name); }
    uint64_t frameIndexBase() const { return sectionBase("frame.idx"); }
    // For merge_oracle.py: "partition:order:first:last" for each frame bank, with order the chain's place
    // in the merge list and first and last its index offsets.
    std::vector<std::string> bankArgs() const;
    // For record_oracle.py: "kind:partition:order:indexBase:dataBase:end" for each text-in (event-log)
    // bank, with order its place among those written and end its index (data) end.
    std::vector<std::string> textInArgs() const;
    std::vector<std::string> eventLogArgs() const;
    MemoryImage& image() { return image_; }

private:
    struct Written {
        unsigned partition;
        uint8_t type;
        Bank* bank;
    };
    Partition* partition(unsigned number);
    // A bank of the record type written by a Writer, write(writer, item) putting each item.
    template <class Writer, class Item, class Write>
    Bank* addRecordBank(unsigned partition, uint8_t type, const std::vector<Item>& items, Write write);
    std::vector<std::string> recordArgs(uint8_t type) const;

    MemoryImage image_;
    PublishedGroup published_{image_.storage()}; // after the image: taken out of the group before it goes
    FrameBankAppender frames_{image_.storage()};
    std::vector<WrittenShot> written_;
    std::vector<Written> banks_;
};

} // namespace Vorel::testkit
