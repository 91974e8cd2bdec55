/*
 * Builds a small recording image in memory for playback tests, through the storage writers where
 * there is one for the kind. Frame banks go through frames_, text, event and clip banks through a
 * shared template, and recorded hours through cursors with the bank's fields set by hand. Finished
 * banks are noted in banks_, from which the argument methods describe their places to an outside
 * reader, while written_ keeps each shot with its offsets and bytes. Add the banks first, then
 * write the image file or ask for arguments.
 */
#include "testkit/playback/PlaybackImage.h"

#include <gtest/gtest.h>

#include <fstream>

#include "storage/banks/ClipWriter.h"
#include "storage/banks/EventLogWriter.h"
#include "storage/banks/TextInWriter.h"
#include "storage/host/PFileCursor.h"
#include "storage/records/BankType.h"
#include "storage/records/RecTime.h"
#include "testkit/TestRecords.h"

namespace Vorel::testkit {

namespace {

// The frame index has room for 8,192 entries of 32 bytes. Sections held per bank are multiplied by
// bankCount: 16 KiB of clip data becomes 1 MiB over 64 banks, so raising either number grows the
// image quickly.
SectionSizes sizes() {
    SectionSizes s;
    s.frameIndex = 256 * 1024;
    s.frameData = 4 * 1024 * 1024;
    s.bankCount = 64;
    // Record kinds get sections per bank; kept small since every bank number has them.
    s.perBankRecords = true;
    s.clipIndex = 16 * 64;
    s.clipData = 16 * 1024; // 16 slots of 8 clips
    s.textIndex = 2 * 1024;
    s.textData = 8 * 1024;
    s.eventLog = 4 * 1024;
    s.recIndex = 1024;           // 21 hours
    s.recData = 16 * 1968 + 512; // 16 hour details
    return s;
}

// Offsets inside a 32-byte frame header (index entry and data record alike).
constexpr uint32_t typeByte = 0;
constexpr uint32_t keyIdOffset = 24;

} // namespace

Spot at(uint32_t second, uint32_t tick, uint32_t generation) {
    return spotAt(second, tick, generation);
}

Shot key(uint8_t channel, const Spot& time, uint32_t keyId, Shot::Seal seal) {
    Shot s;
    s.channel = channel;
    s.time = time;
    s.type = 0;
    s.keyId = keyId;
    s.seal = seal;
    return s;
}

// Differs from a key shot only in its type, 1 instead of 0.
Shot inter(uint8_t channel, const Spot& time, uint32_t keyId, Shot::Seal seal) {
    Shot s = key(channel, time, keyId, seal);
    s.type = 1;
    return s;
}

// The camera may differ from the channel; 255 makes addFrames use the channel as the camera.
Shot audio(uint8_t channel, const Spot& time, uint8_t camera) {
    Shot s;
    s.channel = channel;
    s.time = time;
    s.type = 2;
    s.keyId = 0;
    s.audioChannel = camera;
    return s;
}

// Only marks the shot; addFrames changes the bytes once the bank is closed.
Shot damaged(Shot shot, Shot::Damage damage) {
    shot.damage = damage;
    return shot;
}

PlaybackImage::PlaybackImage() : image_(sizes()) {}

PlaybackImage::~PlaybackImage() = default;

// A missing partition fails the running test but still returns null.
Partition* PlaybackImage::partition(unsigned number) {
    Partition* p = frames_.partition(number);
    EXPECT_NE(p, nullptr) << "partition " << number;
    return p;
}

// Writes the shots as one bank, then damages the marked ones. Without a free bank the test fails
// and nothing is noted.
Bank* PlaybackImage::addFrames(unsigned part, uint8_t type, const std::vector<Shot>& shots) {
    Bank* bank = frames_.open(part, type);
    EXPECT_NE(bank, nullptr);
    if (bank == nullptr)
        return nullptr;
    // The damage loop starts here so that shots of earlier banks are not damaged again; a second
    // XOR would restore their bytes.
    const size_t firstShot = written_.size();
    for (const Shot& s : shots) {
        // The frame's slot in the index, at 32 bytes an entry. It seeds the data and serves as the
        // default key id, so both follow from where the frame lies.
        const uint32_t place = bank->lastIndexOffset / 32;
        // Derived sizes run from 40 to 1,139 bytes: slot 0 gives 40, slot 1 gives 77 and slot 30
        // gives 50. Neighbouring frames thus differ in length.
        const uint32_t size = s.size != 0 ? s.size : 40 + (place * 37) % 1100;
        // Sealed and forged shots carry 0x11, unsealed ones 0x01.
        const uint8_t flags = uint8_t(1 | (s.seal != Shot::unsealed ? 0x10 : 0));
        OwnedFrame owned = makeFrame(s.type, s.channel, s.time, size, place, flags);
        Frame& f = owned.frame;
        // Replaces the key id that makeFrame took from the seed; placeKey asks for the slot number
        // instead of a fixed id.
        f.keyId = s.keyId == Shot::placeKey ? place : s.keyId;
        if (s.type == 2)
            f.audioChannel = s.audioChannel == 255 ? s.channel : s.audioChannel;
        // Unsealed shots are passed with sign as well; only the 0x10 flag sets them apart.
        FrameWriter::Seal how = FrameWriter::Seal::sign;
        if (s.seal == Shot::forged) {
            // A seal made for other bytes: the seed is sound, the digest is not this data's.
            for (size_t i = 0; i < f.fingerprint.digest.size(); ++i)
                f.fingerprint.digest[i] = uint8_t(0xA5 ^ (i * 7) ^ place);
            how = FrameWriter::Seal::keep;
        }
        // The index offset is taken before the write, while lastIndexOffset still names this
        // frame's entry. The data position is read back from the frame afterwards.
        WrittenShot out{s, bank->lastIndexOffset, 0, owned.bytes};
        EXPECT_TRUE(frames_.write(f, how)) << "frame " << place;
        out.dataPosition = f.dataPosition;
        written_.push_back(std::move(out));
    }
    EXPECT_TRUE(frames_.close());
    // Damage after writing, as a failing disk would leave it.
    for (size_t i = firstShot; i < written_.size(); ++i) {
        // Both offsets count from the start of their section, not of the bank, so they index the
        // section's bytes directly.
        const WrittenShot& w = written_[i];
        if (w.shot.damage == Shot::badIndex)
            image_.sectionBytes("frame.idx")[w.indexOffset + typeByte] = 0x7F; // no such frame type
        else if (w.shot.damage == Shot::badData)
            image_.sectionBytes("frame.dat")[w.dataPosition + keyIdOffset] ^= 0x5A; // record != entry
    }
    banks_.push_back({part, type, bank});
    return bank;
}

// Takes a free bank, hangs a Writer on it and calls write once per item in the order given; write
// returns whether its record went in. The flush comes before hangOff, while the writer still has
// its bank. A refused record fails the test but does not stop the rest.
template <class Writer, class Item, class Write>
Bank* PlaybackImage::addRecordBank(unsigned part, uint8_t type, const std::vector<Item>& items, Write write) {
    Bank* bank = image_.storage().takeBank();
    EXPECT_NE(bank, nullptr);
    if (bank == nullptr)
        return nullptr;
    Writer w;
    EXPECT_TRUE(w.hangOnPartition(partition(part), bank));
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_TRUE(write(w, items[i])) << "record " << i;
    EXPECT_TRUE(w.flush(true));
    w.hangOff();
    banks_.push_back({part, type, bank});
    return bank;
}

Bank* PlaybackImage::addTexts(unsigned part, const std::vector<TextLine>& lines) {
    return addRecordBank<TextInWriter>(part, BankType::TEXT_IN, lines,
                                       [](TextInWriter& w, const TextLine& l) {
                                           TextInRecord r;
                                           r.clear();
                                           r.carried0 = 0;
                                           r.carried1 = l.kind;
                                           r.time = l.time;
                                           r.channelMask = l.channelMask;
                                           r.length = uint32_t(l.text.size());
                                           // The record borrows the line's text, which stays alive
                                           // through the write; the length leaves out the
                                           // terminating zero.
                                           r.text = reinterpret_cast<const uint8_t*>(l.text.data());
                                           return w.writeRecord(r);
                                       });
}

Bank* PlaybackImage::addEvents(unsigned part, const std::vector<EventLine>& lines) {
    return addRecordBank<EventLogWriter>(part, BankType::EVENT_LOG, lines,
                                         [](EventLogWriter& w, const EventLine& l) {
                                             EventLogRecord r;
                                             r.assign(1, 0, l.time, l.word1, 0, l.text.c_str());
                                             return w.writeRecord(r);
                                         });
}

Bank* PlaybackImage::addClips(unsigned part, const std::vector<ClipSpec>& clips) {
    return addRecordBank<ClipWriter>(part, BankType::CLIP, clips, [](ClipWriter& w, const ClipSpec& c) {
        ClipRecord rec;
        // Begin and end are given in seconds after 10:00:00, like the times of the shots.
        rec.range = TimeRange(at(c.begin), at(c.end));
        rec.channel = c.channel;
        rec.kind = c.kind;
        rec.frameBankNumber = c.frameBankNumber;
        return w.writeClip(rec);
    });
}

// Writes one index record and one data record per hour. The hours must be in time order, because
// the first and the last give the bank its begin and end. An empty list returns null, as those two
// would not exist.
Bank* PlaybackImage::addRecordedHours(unsigned part, const std::vector<HourSpec>& hours) {
    Bank* bank = image_.storage().takeBank();
    EXPECT_NE(bank, nullptr);
    if (bank == nullptr || hours.empty())
        return nullptr;
    // The bank's number picks its own pair of sections.
    const std::string tag = "#" + std::to_string(bank->number());
    PFileCursor idx, dat;
    EXPECT_TRUE(idx.open(image_.storage().disk(), "recTime.idx" + tag, 10));
    EXPECT_TRUE(dat.open(image_.storage().disk(), "recTime.dat" + tag, 10));
    for (size_t i = 0; i < hours.size(); ++i) {
        RecHour::Index h;
        h.init();
        h.spot = Spot(1, hours[i].hour, 0);
        // Links the index record to its details: the third hour (i = 2) has its data two data
        // records in, and the same offset is used for the seek below.
        h.hourDataOffset = uint32_t(i * RecHour::Index::dataRecordSize);
        // Kinds are bit masks merged by OR, so a channel listed with 1 and again with 4 ends up
        // with 5. Each minute gets the same mask as the hour.
        for (auto [c, k] : hours[i].kinds) {
            h.channelKinds[c] |= k;
            for (auto& minute : h.minuteKinds)
                minute[c] |= k;
        }
        EXPECT_TRUE(idx.seek(uint32_t(i * RecHour::Index::recordSize), 0));
        EXPECT_TRUE(h.writeIndexRecord(idx));
        EXPECT_TRUE(dat.seek(h.hourDataOffset, 0));
        EXPECT_TRUE(h.writeDataRecord(dat));
    }
    EXPECT_TRUE(idx.close());
    EXPECT_TRUE(dat.close());
    // No writer hangs on this bank, so its type, extents and times are filled in here, before the
    // partition is given the bank. The end offsets lie just past the last record: two hours give
    // twice the record size.
    bank->type = BankType::REC_TIME;
    bank->firstIndexOffset = 0;
    bank->lastIndexOffset = uint32_t(RecHour::Index::recordSize * hours.size());
    bank->dataOffset = uint32_t(RecHour::Index::dataRecordSize * hours.size());
    bank->begin = Spot(1, hours.front().hour, 0);
    const PackedTime& lastHour = hours.back().hour;
    // The last hour counts to its final second, so an hour of 14:00 ends the bank at 14:59:59.
    bank->end =
        Spot(1, PackedTime(lastHour.year(), lastHour.month(), lastHour.day(), lastHour.hour(), 59, 59), 0);
    Partition* p = partition(part);
    // An empty partition takes its key from this bank's begin and is reordered afterwards; one
    // that already has banks keeps its key.
    if (p->isEmpty()) {
        p->setKey(bank->begin);
        p->addBank(*bank);
        p->reorder();
    } else {
        p->addBank(*bank);
    }
    banks_.push_back({part, BankType::REC_TIME, bank});
    return bank;
}

// Writes the host's bytes as they are now, damage included, and replaces a file of the same name.
// Banks added later are not in it.
std::string PlaybackImage::writeImageFile(const std::string& name) {
    const std::string path = std::string(REEL_BINARY_DIR) + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image_.host().bytes.data()),
              std::streamsize(image_.host().bytes.size()));
    return path;
}

// Gives kind:partition:order:index:data:end for each bank of the type, for example
// textin:0:1:4096:8192:320. Index and data are section bases within the image, while end is
// relative to its section. Types other than TEXT_IN are treated as event logs.
std::vector<std::string> PlaybackImage::recordArgs(uint8_t type) const {
    std::vector<std::string> args;
    // Counts matching banks in the order they were added and does not restart for a new partition.
    unsigned order = 0;
    for (const Written& w : banks_) {
        if (w.type != type)
            continue;
        const std::string tag = "#" + std::to_string(w.bank->number());
        uint64_t index = 0, data = 0;
        uint32_t end = 0;
        if (type == BankType::TEXT_IN) {
            index = image_.sectionBase("textIn.idx" + tag);
            data = image_.sectionBase("textIn.dat" + tag);
            end = w.bank->lastIndexOffset;
        } else {
            // An event log has a single section, so index and data share its base and the end
            // comes from dataOffset.
            index = data = image_.sectionBase("eventLog.dat" + tag);
            end = w.bank->dataOffset;
        }
        args.push_back(std::string(type == BankType::TEXT_IN ? "textin:" : "eventlog:") +
                       std::to_string(w.partition) + ":" + std::to_string(order++) + ":" +
                       std::to_string(index) + ":" + std::to_string(data) + ":" + std::to_string(end));
    }
    return args;
}

std::vector<std::string> PlaybackImage::textInArgs() const {
    return recordArgs(BankType::TEXT_IN);
}

std::vector<std::string> PlaybackImage::eventLogArgs() const {
    return recordArgs(BankType::EVENT_LOG);
}

// Gives partition:order:first:last for the frame banks, where first and last are index offsets;
// record banks are skipped.
std::vector<std::string> PlaybackImage::bankArgs() const {
    std::vector<std::string> args;
    for (const Written& w : banks_) {
        if (!isFrameBankType(w.type))
            continue;
        // The order follows from the type, not from when the bank was added: time lapse is 0,
        // event 1, PRE_EVENT 2, and the type numbered one above it 3.
        const unsigned order = w.type == BankType::TIME_LAPSE ? 0
                               : w.type == BankType::EVENT    ? 1
                                                              : 2u + (w.type - BankType::PRE_EVENT);
        args.push_back(std::to_string(w.partition) + ":" + std::to_string(order) + ":" +
                       std::to_string(w.bank->firstIndexOffset) + ":" +
                       std::to_string(w.bank->lastIndexOffset));
    }
    return args;
}

} // namespace Vorel::testkit
