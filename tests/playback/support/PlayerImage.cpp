/*
 * Turns lists of shots, text lines and event lines into banks of one memory image by way of the
 * storage writers. addFrames writes all its shots and closes the appender before it spoils bytes
 * at the positions it noted, so the writers never meet the damage. Shots of all banks collect in
 * one list, and a shot's place there feeds its default size, its contents and its forged digest,
 * so the order of calls decides the bytes. Text and event banks have their own writers, hung on
 * partitions that the frame appender hands out.
 */
#include "support/PlayerImage.h"

#include <gtest/gtest.h>

#include "storage/banks/EventLogWriter.h"
#include "storage/banks/TextInWriter.h"
#include "storage/records/BankType.h"

namespace Vorel::playtest {

namespace {

testkit::SectionSizes sizes() {
    testkit::SectionSizes s;
    s.frameIndex = 64 * 1024;
    s.frameData = 1024 * 1024;
    s.textIndex = 16 * 1024;
    s.textData = 64 * 1024;
    s.eventLog = 16 * 1024;
    s.bankCount = 64;
    return s;
}

// Offsets inside a 32-byte frame header (index entry and data record alike).
constexpr uint32_t typeByte = 0;
constexpr uint32_t keyIdOffset = 24;

} // namespace

Spot at(uint32_t second, uint32_t tick, uint32_t generation) {
    return testkit::spotAt(second, tick, generation);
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

Shot inter(uint8_t channel, const Spot& time, uint32_t keyId, Shot::Seal seal) {
    Shot s = key(channel, time, keyId, seal);
    s.type = 1;
    return s;
}

// The camera goes into audioChannel, apart from the channel; key id and seal keep their defaults,
// so audio shots are unsealed.
Shot audio(uint8_t channel, const Spot& time, uint8_t camera) {
    Shot s;
    s.channel = channel;
    s.time = time;
    s.type = 2;
    s.audioChannel = camera;
    return s;
}

Shot damaged(Shot shot, Shot::Damage damage) {
    shot.damage = damage;
    return shot;
}

PlayerImage::PlayerImage() : image_(sizes()) {}

PlayerImage::~PlayerImage() = default;

Partition* PlayerImage::partition(unsigned number) {
    Partition* p = frames_.partition(number);
    EXPECT_NE(p, nullptr) << "partition " << number;
    return p;
}

Bank* PlayerImage::addFrames(unsigned part, uint8_t type, const std::vector<Shot>& shots) {
    Bank* bank = frames_.open(part, type);
    EXPECT_NE(bank, nullptr);
    if (bank == nullptr)
        return nullptr;
    // The damage pass starts here because earlier banks' shots are still in the list: a second XOR
    // would restore their spoiled bytes.
    const size_t firstShot = written_.size();
    for (const Shot& s : shots) {
        // lastIndexOffset is read before the write, while it still tells where this shot's entry
        // will go.
        WrittenShot out{s, bank->lastIndexOffset, 0, {}};
        const uint32_t n = uint32_t(written_.size());
        // Gives 40 to 1139 bytes: shot 0 has 40, shot 29 has 40 + 1073 = 1113, and shot 30 wraps
        // round to 50.
        const uint32_t size = s.size != 0 ? s.size : 40 + (n * 37) % 1100; // some above the sampling limit
        out.data.resize(size);
        // Seeded by the shot's place alone, so every run gives the same bytes. The unsigned
        // arithmetic may wrap, and the higher bits are taken because the low bits of such a
        // generator repeat quickly.
        uint32_t x = n * 2654435761u + 977;
        for (uint8_t& b : out.data) {
            x = x * 1103515245u + 12345;
            b = uint8_t(x >> 16);
        }
        Frame f;
        f.clear();
        f.type = s.type;
        f.channel = s.channel;
        // An audio shot with 255 falls back to its own channel; frames of other types carry 255
        // here.
        f.audioChannel = s.type == 2 ? (s.audioChannel == 255 ? s.channel : s.audioChannel) : 255;
        f.time = s.time;
        f.size = size;
        f.flags = uint8_t(1 | (s.seal != Shot::unsealed ? 0x10 : 0));
        f.keyId = s.keyId;
        f.data = out.data.data();
        if (s.type != 2)
            f.setExtText("cam");
        // Sealed and unsealed shots both pass sign and differ by the 0x10 flag. Only a forged shot
        // passes keep, since signing would replace its made-up digest with a sound one.
        FrameWriter::Seal how = FrameWriter::Seal::sign;
        if (s.seal == Shot::forged) {
            // A seal made for other bytes: the seed is sound, the digest is not this data's.
            for (size_t i = 0; i < f.fingerprint.digest.size(); ++i)
                f.fingerprint.digest[i] = uint8_t(0xA5 ^ (i * 7) ^ n);
            how = FrameWriter::Seal::keep;
        }
        EXPECT_TRUE(frames_.write(f, how)) << "shot " << n;
        out.dataPosition = f.dataPosition;
        written_.push_back(std::move(out));
    }
    EXPECT_TRUE(frames_.close());
    // Damage after writing, as a failing disk would leave it.
    for (size_t i = firstShot; i < written_.size(); ++i) {
        const WrittenShot& w2 = written_[i];
        // Setting the type byte touches only the index entry. The XOR touches only the data
        // record, and as its constant is not zero the byte changes whatever it held.
        if (w2.shot.damage == Shot::badIndex)
            image_.sectionBytes("frame.idx")[w2.indexOffset + typeByte] = 0x7F; // no such frame type
        else if (w2.shot.damage == Shot::badData)
            image_.sectionBytes("frame.dat")[w2.dataPosition + keyIdOffset] ^= 0x5A; // record != entry
    }
    return bank;
}

Bank* PlayerImage::addTexts(unsigned part, const std::vector<TextLine>& lines) {
    EXPECT_FALSE(texts_) << "one text-in bank per image";
    texts_ = true;
    Bank* bank = image_.storage().takeBank();
    EXPECT_NE(bank, nullptr);
    if (bank == nullptr)
        return nullptr;
    TextInWriter w;
    EXPECT_TRUE(w.hangOnPartition(partition(part), bank));
    for (const TextLine& l : lines) {
        TextInRecord r;
        r.clear();
        r.carried0 = 0;
        r.carried1 = l.kind;
        r.time = l.time;
        r.channelMask = l.channelMask;
        r.length = uint32_t(l.text.size());
        // Points into the line's own string, which outlives the write; the length goes with it, so
        // zero bytes inside the text are counted.
        r.text = reinterpret_cast<const uint8_t*>(l.text.data());
        EXPECT_TRUE(w.writeRecord(r)) << l.text;
    }
    EXPECT_TRUE(w.flush(true));
    w.hangOff();
    return bank;
}

Bank* PlayerImage::addEvents(unsigned part, const std::vector<EventLine>& lines) {
    EXPECT_FALSE(events_) << "one event-log bank per image";
    events_ = true;
    Bank* bank = image_.storage().takeBank();
    EXPECT_NE(bank, nullptr);
    if (bank == nullptr)
        return nullptr;
    EventLogWriter w;
    EXPECT_TRUE(w.hangOnPartition(partition(part), bank));
    for (const EventLine& l : lines) {
        EventLogRecord r;
        // Unlike text-in records, the text is passed without a length, so it ends at its first
        // zero byte.
        r.assign(1, 0, l.time, 0, 0, l.text.c_str());
        EXPECT_TRUE(w.writeRecord(r)) << l.text;
    }
    EXPECT_TRUE(w.flush(true));
    w.hangOff();
    return bank;
}

StorageGroup& PlayerImage::group() {
    return play_.group();
}

std::string PlayerImage::writeImageFile(const std::string& name) {
    return play_.writeImageFile(name);
}

} // namespace Vorel::playtest
