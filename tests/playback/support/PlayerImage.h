#pragma once
// A recording for Player tests, written with our writers into the storage tests' bank image: frame banks
// of every kind whose frames carry chosen key ids, fingerprints (sound or deliberately wrong) and damage
// (an index entry or a data record spoiled after writing), plus one text-in and one event-log bank.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Spot.h"
#include "storage/model/StorageGroup.h"
#include "support/PlayGroup.h"
#include "testkit/FrameBankAppender.h"
#include "testkit/MemoryImage.h"
#include "testkit/TestFiles.h"
#include "testkit/TestRecords.h"

namespace Vorel::playtest {

// Second s after 10:00:00 on 2012-05-08 (s below 14 hours), of the generation.
Spot at(uint32_t second, uint32_t tick = 0, uint32_t generation = 1);

struct Shot {
    enum Seal : uint8_t { unsealed, sealed, forged }; // no fingerprint, a sound one, a wrong one
    enum Damage : uint8_t { intact, badIndex, badData };

    uint8_t channel = 0;
    Spot time;
    uint8_t type = 0; // 0 key, 1 inter, 2 audio, 3 text
    uint32_t keyId = 0;
    Seal seal = unsealed;
    Damage damage = intact;
    uint8_t audioChannel = 255; // audio frames: the camera they belong to (the channel when 255)
    uint32_t size = 0;          // 0: a size derived from the place in the image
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
    std::string text;
};

// Where a shot went.
struct WrittenShot {
    Shot shot;
    uint32_t indexOffset; // in "frame.idx"
    uint32_t dataPosition;
    std::vector<uint8_t> data;
};

class PlayerImage {
public:
    PlayerImage();
    ~PlayerImage();
    PlayerImage(const PlayerImage&) = delete;
    PlayerImage& operator=(const PlayerImage&) = delete;

    // One frame bank of the type (5, 6, or 7 + camera) in partition number `partition` (partitions made
    // on first use, in time order). Pre-event banks get one segment over all their frames.
    Bank* addFrames(unsigned partition, uint8_t type, const std::vector<Shot>& shots);
    // The one text-in bank and the one event-log bank of the image (the sections hold one of each).
    Bank* addTexts(unsigned partition, const std::vector<TextLine>& lines);
    Bank* addEvents(unsigned partition, const std::vector<EventLine>& lines);
    // Publishes the storage to the group; call after every bank is written.
    StorageGroup& group();

    const std::vector<WrittenShot>& shots() const { return written_; }
    // The image bytes in a file under the build folder, and where the frame sections lie in it.
    std::string writeImageFile(const std::string& name);
    uint64_t sectionBase(const std::string& name) const { return image_.sectionBase(name); }
    testkit::MemoryImage& image() { return image_; }

private:
    Partition* partition(unsigned number);

    testkit::MemoryImage image_;
    PlayGroup play_{image_};
    testkit::FrameBankAppender frames_{image_.storage()};
    std::vector<WrittenShot> written_;
    bool texts_ = false;
    bool events_ = false;
};

} // namespace Vorel::playtest
