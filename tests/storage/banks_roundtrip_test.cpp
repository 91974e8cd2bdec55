// Writers -> readers: every record kind written through the bank writers comes back byte-exact through
// the bank readers, with the bank records as the writers' rules say.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/banks/ClipReader.h"
#include "storage/banks/ClipWriter.h"
#include "storage/banks/EventLogReader.h"
#include "storage/banks/EventLogWriter.h"
#include "storage/banks/FrameReader.h"
#include "storage/banks/FrameWriter.h"
#include "storage/banks/TextInReader.h"
#include "storage/banks/TextInWriter.h"
#include "storage/records/IFingerPrint.h"
#include "testkit/MemoryImage.h"
#include "testkit/TestFiles.h"
#include "testkit/TestRecords.h"

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

// Video on channels 0-3 (a key frame every fourth), audio on audio channels 0-1, sizes around the
// fingerprint's sampling threshold, every other frame sealed.
std::vector<OwnedFrame> mixedFrames(int n) {
    std::vector<OwnedFrame> frames;
    const uint32_t sizes[] = {1, 100, 984, 985, 4000, 20000};
    for (int i = 0; i < n; ++i) {
        // Audio wins over the key frame rule: frame 4 is audio, although 4 % 4 == 0 would make it
        // a key frame.
        const bool audio = i % 5 == 4;
        const uint8_t type = audio ? 2 : (i % 4 == 0 ? 0 : 1);
        const uint8_t channel = audio ? uint8_t(i % 2) : uint8_t(i % 4);
        const uint8_t flags = uint8_t(1 | (i % 2 ? 0x10 : 0));
        // Three frames share each second and differ in the second argument: frame 7 gets spotAt(2,
        // 1).
        frames.push_back(makeFrame(type, channel, spotAt(uint32_t(i / 3), uint32_t(i % 3)), sizes[i % 6],
                                   uint32_t(i), flags));
    }
    return frames;
}

// The marks are checked beside equals, so a frame handed back as damaged fails even if its fields
// match.
void expectSameFrame(const Frame& got, const Frame& want) {
    EXPECT_TRUE(got.equals(want));
    EXPECT_FALSE(got.indexBad);
    EXPECT_FALSE(got.dataBad);
}

} // namespace

// Writes 60 frames and checks the bank and partition records they leave, then reopens the image
// and walks it forward, comparing bytes and seals, and backward, comparing the frames alone.
TEST(BanksRoundTrip, FramesComeBackByteExactWithVerifiableSeals) {
    MemoryImage img;
    MemoryStorage& st = img.storage();
    Partition* part = st.newPartition();
    Bank* bank = st.takeBank();
    ASSERT_NE(bank, nullptr);

    std::vector<OwnedFrame> frames = mixedFrames(60);
    FrameWriterForTimeLapse writer;
    writer.initWithType(BankType::TIME_LAPSE);
    ASSERT_TRUE(writer.hangOnPartition(part, bank));
    // Both totals are built up from the frames themselves, to be compared with what the writer
    // kept in the bank record.
    uint64_t stored = 0;
    uint32_t videoMask = 0;
    for (OwnedFrame& f : frames) {
        ASSERT_TRUE(writer.hasRoom(f.frame));
        ASSERT_TRUE(writer.writeFrame(f.frame));
        stored += f.frame.storedSize();
        if (!f.frame.isAudio())
            videoMask |= 1u << f.frame.channel;
    }
    ASSERT_TRUE(writer.flush(true));
    writer.hangOff();

    EXPECT_EQ(bank->type, BankType::TIME_LAPSE);
    // Each frame adds one 32-byte index entry, so 60 frames end the index at 1920.
    EXPECT_EQ(bank->lastIndexOffset, 32u * frames.size());
    EXPECT_EQ(bank->dataOffset, stored);
    EXPECT_EQ(bank->begin, frames.front().frame.time);
    EXPECT_EQ(bank->end, frames.back().frame.time);
    EXPECT_EQ(bank->channelMask, videoMask); // the first frame is video: no audio bit
    // The empty partition takes its key from the first frame's time, and the bank carries the same
    // key.
    EXPECT_EQ(part->key(), frames.front().frame.time);
    EXPECT_EQ(bank->partitionKey, part->key());
    EXPECT_EQ(part->banksOfType(BankType::TIME_LAPSE)->head(), bank);

    img.reopen();
    FrameReader reader;
    ASSERT_TRUE(reader.hangOn(bank, true));
    std::vector<uint8_t> buffer(64 * 1024);
    IFingerPrint engine;
    FrameFingerprint previousSeal;
    bool havePrevious = false;
    const Frame* f = reader.current();
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_NE(f, nullptr) << i;
        expectSameFrame(*f, frames[i].frame);
        // The data is read before the extension fields and the seal are compared, and current() is
        // asked again afterwards, so those checks see the frame as it stands after the read.
        ASSERT_TRUE(reader.readData(buffer.data(), uint32_t(buffer.size()))) << i;
        f = reader.current();
        ASSERT_EQ(0, std::memcmp(buffer.data(), frames[i].bytes.data(), frames[i].bytes.size())) << i;
        EXPECT_EQ(f->extWord1, frames[i].frame.extWord1);
        EXPECT_STREQ(f->extText, frames[i].frame.extText);
        if (f->hasFingerprint()) {
            EXPECT_TRUE(engine.verify(f->size, buffer.data(), f->fingerprint)) << i;
            // The chain: each seal starts from the previous seal's digest.
            if (havePrevious)
                EXPECT_EQ(f->fingerprint.seed, previousSeal.digest) << i;
            else
                EXPECT_EQ(f->fingerprint.seed, IFingerPrint::defaultSeed());
            // Unsealed frames do not break the chain: frame 3 starts from the digest of frame 1,
            // and frame 2 has no part in it.
            previousSeal = f->fingerprint;
            havePrevious = true;
        }
        f = reader.moveToNext();
    }
    EXPECT_EQ(f, nullptr);
    // Backward gives the reverse order.
    f = reader.moveToLast();
    // The index is tested before it is lowered, so the unsigned counter runs from 59 to 0 and
    // stops without wrapping.
    for (size_t i = frames.size(); i-- > 0;) {
        ASSERT_NE(f, nullptr);
        expectSameFrame(*f, frames[i].frame);
        f = reader.moveToPrev();
    }
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(bank->flags, 0);
}

// Stores three frames: one with a seal that fits, one with that same seal over other data, and one
// sealed by the writer. Seal::keep must neither repair nor drop the wrong seal, so on reading the
// verdicts are true, false, true.
TEST(BanksRoundTrip, KeptSealIsStoredVerbatimSoAFailedSealStillFails) {
    MemoryImage img;
    MemoryStorage& st = img.storage();
    Partition* part = st.newPartition();
    Bank* bank = st.takeBank();
    FrameWriterForTimeLapse writer;
    writer.initWithType(BankType::TIME_LAPSE);
    ASSERT_TRUE(writer.hangOnPartition(part, bank));

    OwnedFrame copied = makeFrame(0, 2, spotAt(5), 3000, 7, 0x11);
    IFingerPrint other;
    other.setSeed(nullptr);
    // The seal comes from a separate engine, so the writer's own chain has not started when the
    // frame arrives.
    ASSERT_TRUE(other.sign(copied.frame.size, copied.frame.data, copied.frame.fingerprint));
    const FrameFingerprint goodSeal = copied.frame.fingerprint;
    OwnedFrame altered = makeFrame(0, 2, spotAt(6), 3000, 8, 0x11);
    altered.frame.fingerprint = goodSeal; // a seal that does not fit this frame's data
    OwnedFrame fresh = makeFrame(1, 2, spotAt(7), 500, 9, 0x11);

    ASSERT_TRUE(writer.writeFrame(copied.frame, FrameWriter::Seal::keep));
    ASSERT_TRUE(writer.writeFrame(altered.frame, FrameWriter::Seal::keep));
    ASSERT_TRUE(writer.writeFrame(fresh.frame)); // sealed in the writer's own chain
    ASSERT_TRUE(writer.flush(true));
    writer.hangOff();

    img.reopen();
    FrameReader reader;
    ASSERT_TRUE(reader.hangOn(bank, true));
    std::vector<uint8_t> buf(4096);
    IFingerPrint engine;
    const bool expected[] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(reader.readData(buf.data(), uint32_t(buf.size())));
        const Frame* f = reader.current();
        EXPECT_EQ(engine.verify(f->size, buf.data(), f->fingerprint), expected[i]) << i;
        // Kept seals do not move the writer's chain. The third frame is the first that the writer
        // seals, so it starts from the default seed and not from the digest of a kept seal.
        if (i < 2)
            EXPECT_EQ(f->fingerprint.seed, goodSeal.seed);
        else
            EXPECT_EQ(f->fingerprint.seed,
                      IFingerPrint::defaultSeed()); // the chain starts with the first it seals
        reader.moveToNext();
    }
}

// Writes the same two frames in both orders. Video on channel 3 gives mask 8; audio on channel 1
// adds bit 1, making 10, only when it comes first.
TEST(BanksRoundTrip, ChannelMaskTakesTheAudioBitOnlyFromAFirstAudioFrame) {
    struct Case {
        bool audioFirst;
        uint32_t mask;
    };
    for (const Case& c : {Case{false, 1u << 3}, Case{true, (1u << 3) | (1u << 1)}}) {
        MemoryImage img;
        Partition* part = img.storage().newPartition();
        Bank* bank = img.storage().takeBank();
        FrameWriterForTimeLapse writer;
        writer.initWithType(BankType::TIME_LAPSE);
        ASSERT_TRUE(writer.hangOnPartition(part, bank));
        OwnedFrame video = makeFrame(0, 3, spotAt(1), 100, 1);
        OwnedFrame audio = makeFrame(2, 1, spotAt(2), 100, 2);
        // With audio first the times run backwards, from spot 2 to spot 1, and both writes must
        // still succeed.
        OwnedFrame* order[2] = {c.audioFirst ? &audio : &video, c.audioFirst ? &video : &audio};
        for (OwnedFrame* f : order)
            ASSERT_TRUE(writer.writeFrame(f->frame));
        EXPECT_EQ(bank->channelMask, c.mask) << c.audioFirst;
        writer.hangOff();
    }
}

// Hangs each of the four writers on a bank through the common BankWriter interface and takes it
// off without writing. The bank must be freed, its link to the writer cleared, and the partition
// left empty.
TEST(BanksRoundTrip, ABankThatGotNoRecordGoesBackToTheFreeList) {
    MemoryImage img;
    MemoryStorage& st = img.storage();
    const uint32_t freeBefore = st.freeCount();
    Partition* part = st.newPartition();
    FrameWriterForTimeLapse frames;
    frames.initWithType(BankType::TIME_LAPSE);
    TextInWriter texts;
    EventLogWriter events;
    ClipWriter clips;
    BankWriter* writers[] = {&frames, &texts, &events, &clips};
    for (BankWriter* w : writers) {
        Bank* bank = st.takeBank();
        ASSERT_TRUE(w->hangOnPartition(part, bank));
        EXPECT_EQ(bank->writer, w);
        w->hangOff();
        EXPECT_EQ(bank->type, Bank::FREE);
        EXPECT_EQ(bank->writer, nullptr);
    }
    // The count was taken before the loop, so it matches only if all four banks came back.
    EXPECT_EQ(st.freeCount(), freeBefore);
    EXPECT_TRUE(part->isEmpty());
}

TEST(BanksRoundTrip, HasRoomIsFalseWhenTheRecordWouldEndAtTheWindowEnd) {
    SectionSizes sizes;
    OwnedFrame f = makeFrame(0, 0, spotAt(1), 100, 1); // 167 bytes stored
    // The data section holds exactly two such frames, 334 bytes. The first would end at 167,
    // inside the window; the second would end at 334, which hasRoom already counts as full.
    sizes.frameData = 2 * 167;
    MemoryImage img(sizes);
    Partition* part = img.storage().newPartition();
    Bank* bank = img.storage().takeBank();
    FrameWriterForTimeLapse writer;
    writer.initWithType(BankType::TIME_LAPSE);
    ASSERT_TRUE(writer.hangOnPartition(part, bank));
    ASSERT_EQ(f.frame.storedSize(), 167u);
    EXPECT_TRUE(writer.hasRoom(f.frame));
    ASSERT_TRUE(writer.writeFrame(f.frame));
    EXPECT_FALSE(writer.hasRoom(f.frame)); // would end exactly at the end of the window
    // A frame that does not fit at all is refused without writing or marking the bank.
    OwnedFrame big = makeFrame(0, 0, spotAt(2), 200, 2);
    // With 167 bytes used, the 200 data bytes alone would reach 367, past the end at 334. The
    // index end must stay at 32, the entry of the one frame written.
    EXPECT_FALSE(writer.writeFrame(big.frame));
    EXPECT_EQ(bank->flags, 0);
    EXPECT_EQ(bank->lastIndexOffset, 32u);
    writer.hangOff();
}

// Keeps a text writer and an event writer on the same partition at the same time, each with its
// own bank, then reads the texts forward and the events backward.
TEST(BanksRoundTrip, TextInAndEventLogComeBackByteExact) {
    MemoryImage img;
    MemoryStorage& st = img.storage();
    Partition* part = st.newPartition();
    Bank* textBank = st.takeBank();
    Bank* eventBank = st.takeBank();
    TextInWriter texts;
    EventLogWriter events;
    ASSERT_TRUE(texts.hangOnPartition(part, textBank));
    ASSERT_TRUE(events.hangOnPartition(part, eventBank));

    // The records hold pointers into these strings, so the vector must stay unchanged while they
    // are in use. The lengths cover an empty text and the longest accepted one, 51200.
    std::vector<std::string> bodies = {"", "SALE 1.00", std::string(51200, 'x'), "VOID\r\nTOTAL 0.00"};
    std::vector<TextInRecord> written;
    for (size_t i = 0; i < bodies.size(); ++i) {
        TextInRecord r;
        r.clear();
        r.carried0 = uint8_t(i);
        r.time = spotAt(uint32_t(10 + i));
        r.length = uint32_t(bodies[i].size());
        // Gives each record a different mask, 5, 10, 20 and 40, so mixed-up records show.
        r.channelMask = 0x5u << i;
        r.text = reinterpret_cast<const uint8_t*>(bodies[i].data());
        ASSERT_TRUE(texts.writeRecord(r)) << i;
        written.push_back(r);
        if (i == 0) {
            EXPECT_EQ(part->key(), r.time); // the first record of an empty partition gives it its key
        }
    }
    TextInRecord tooLong;
    tooLong.clear();
    tooLong.time = spotAt(30);
    // One byte over the limit. The refused record must leave no trace: the index end checked below
    // still counts only the four accepted ones.
    tooLong.length = 51201;
    std::string longText(51201, 'y');
    tooLong.text = reinterpret_cast<const uint8_t*>(longText.data());
    EXPECT_FALSE(texts.writeRecord(tooLong));

    std::vector<EventLogRecord> logged;
    for (int i = 0; i < 5; ++i) {
        EventLogRecord e;
        // The four bytes of the word differ, so a wrong byte order would show. The text of record
        // 2 is 32 characters long and must come back uncut.
        e.assign(uint8_t(i), uint8_t(i * 3), spotAt(uint32_t(20 + i)), 0x01020304u * uint32_t(i + 1), 77,
                 i == 2 ? "exactly thirty-two characters!!!" : "motion");
        ASSERT_TRUE(events.writeRecord(e));
        logged.push_back(e);
    }
    ASSERT_TRUE(texts.flush(true));
    ASSERT_TRUE(events.flush(true));
    texts.hangOff();
    events.hangOff();
    // Texts take a 32-byte index entry each, 128 in all. Events have no index: their records of 64
    // bytes go straight into the data, so five end at 320 and the index end stays 0.
    EXPECT_EQ(textBank->lastIndexOffset, 32u * bodies.size());
    EXPECT_EQ(eventBank->dataOffset, 64u * 5);
    EXPECT_EQ(eventBank->lastIndexOffset, 0u);

    img.reopen();
    TextInReader tr;
    ASSERT_TRUE(tr.hangOn(textBank, true));
    std::vector<uint8_t> buf(TextInRecord::maxTextLength);
    const TextInRecord* r = tr.currentRecord();
    for (size_t i = 0; i < bodies.size(); ++i) {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->time, written[i].time);
        EXPECT_EQ(r->channelMask, written[i].channelMask);
        EXPECT_EQ(r->carried0, written[i].carried0);
        // The length is taken from current() after the read, and it decides how much of the buffer
        // is compared; bytes left there by a longer text are ignored.
        ASSERT_TRUE(tr.readData(buf.data(), uint32_t(buf.size())));
        r = tr.currentRecord();
        ASSERT_EQ(r->length, bodies[i].size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.data()), r->length), bodies[i]);
        r = tr.moveToNext();
    }
    EXPECT_EQ(r, nullptr);

    EventLogReader er;
    // Passing false starts the reader at the last record, so the walk begins with record 4 and
    // moves back to 0.
    ASSERT_TRUE(er.hangOn(eventBank, false));
    const EventLogRecord* e = er.currentRecord();
    for (int i = 4; i >= 0; --i) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->time, logged[size_t(i)].time);
        EXPECT_EQ(e->word1, logged[size_t(i)].word1);
        EXPECT_EQ(e->byte1, logged[size_t(i)].byte1);
        EXPECT_STREQ(e->text, logged[size_t(i)].text);
        e = er.moveToPrev();
    }
    EXPECT_EQ(e, nullptr);
}
