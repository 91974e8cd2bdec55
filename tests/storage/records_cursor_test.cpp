// Frame, text-in, event-log and clip records written and read through a cursor over an in-memory host:
// placement, refusals before any data moves, skipping to a window's end and transfer failures.

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"
#include "storage/host/PFilePool.h"
#include "storage/records/BankType.h"
#include "storage/records/ClipIndexSlot.h"
#include "storage/records/ClipRecord.h"
#include "storage/records/EventLogRecord.h"
#include "storage/records/Frame.h"
#include "storage/records/TextInRecord.h"
#include "testkit/TableDisk.h"
#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

constexpr uint32_t kSector = 16384;
// Four sectors are 65536 bytes. The host holds one sector more, placed before the window, so
// window offset 0 is host byte 16384 and a mix-up of the two offsets shows.
constexpr uint32_t kWindow = 4 * kSector;

struct RecordsOnCursor : ::testing::Test {
    PFilePool pool{4, 4, 4, kSector};
    std::shared_ptr<HostState> host = std::make_shared<HostState>();
    std::unique_ptr<TableDisk> disk;

    // A fatal failure here makes gtest skip the test body, so the tests can use the open disk
    // without checking it again.
    void SetUp() override {
        host->bytes.assign(kWindow + kSector, 0);
        disk = std::make_unique<TableDisk>(host);
        disk->add("data", kWindow, kSector);
        ASSERT_TRUE(disk->open(true));
    }
    void TearDown() override {
        disk->close();
        // Cursors are locals of the test body and are destroyed before TearDown runs, so a pool
        // file still out at this point fails the test that took it.
        EXPECT_TRUE(pool.allReturned());
    }

    // Looks at the host bytes without going through a cursor. The offset is not range checked, and
    // the pointer holds only as long as the byte vector is not resized.
    const uint8_t* hostAt(uint32_t windowOffset) const { return host->bytes.data() + kSector + windowOffset; }
};

// The frame only borrows data, so the caller's payload has to outlive it. Audio frames get channel
// numbers different from the others, so the two channel fields cannot be swapped unnoticed.
Frame makeFrame(uint8_t type, uint32_t size, bool sealed, const uint8_t* data) {
    Frame f;
    f.type = type;
    f.channel = type == FrameType::AUDIO ? 2 : 7;
    f.audioChannel = type == FrameType::AUDIO ? 7 : 255;
    f.time = Spot(3, PackedTime(2021, 3, 4, 5, 6, 7), 99);
    f.size = size;
    f.flags = FrameFlag::EVENT | (sealed ? FrameFlag::FINGERPRINT : 0);
    f.keyId = 42;
    f.extWord1 = 0x1234;
    f.extWord2 = 0x5678;
    f.setExtText("CAM07 entrance");
    f.data = data;
    // Seed and digest are filled even when sealed is false; only the flag tells the two kinds
    // apart. Byte 3 is 0x03 in the seed and 0xF3 in the digest, so swapped or shifted bytes
    // differ.
    for (int i = 0; i < 16; ++i) {
        f.fingerprint.seed[i] = uint8_t(i);
        f.fingerprint.digest[i] = uint8_t(0xF0 | i);
    }
    return f;
}

} // namespace

TEST_F(RecordsOnCursor, FrameRecordsRoundTripAndTakeTheirStoredSize) {
    const auto payload = patternBytes(5000, 3);
    // The four cases pair audio and non-audio frames with and without a fingerprint, the two
    // choices that change which parts a record has.
    struct Case {
        uint8_t type;
        uint32_t size;
        bool sealed;
    } cases[] = {{FrameType::KEY, 5000, true},
                 {FrameType::AUDIO, 100, false},
                 {FrameType::INTER, 1, false},
                 {FrameType::AUDIO, 320, true}};
    PFileCursor w;
    ASSERT_TRUE(w.open(*disk, "data", PFileCursor::ModeWrite));
    std::vector<Frame> written;
    for (const auto& c : cases) {
        Frame f = makeFrame(c.type, c.size, c.sealed, payload.data());
        // The position is itself a field of the stored header, so it must be set before the record
        // is written. The records lie back to back, each starting where the previous one ended.
        f.dataPosition = w.position();
        ASSERT_TRUE(f.writeRecord(w));
        EXPECT_EQ(w.position() - f.dataPosition, f.storedSize());
        written.push_back(f);
    }
    ASSERT_TRUE(w.close());

    // The data record starts with the index entry's 32 bytes.
    PFileCursor idx;
    uint8_t entry[32];
    {
        std::vector<uint8_t> buf(32);
        ASSERT_TRUE(idx.open(*disk, "data", PFileCursor::ModeWrite));
        // Offset 65472 lies far behind the four records, so the lone entry cannot overwrite what
        // is read back below.
        ASSERT_TRUE(idx.seek(kWindow - 64));
        ASSERT_TRUE(written[0].writeIndexEntry(idx));
        ASSERT_TRUE(idx.close());
        std::memcpy(entry, hostAt(kWindow - 64), 32);
        EXPECT_EQ(0, std::memcmp(entry, hostAt(0), 32));
    }

    PFileCursor r;
    ASSERT_TRUE(r.open(*disk, "data", PFileCursor::ModeRead));
    std::vector<uint8_t> buf(8000, 0xCC);
    for (const auto& f : written) {
        SCOPED_TRACE(int(f.type));
        ASSERT_TRUE(r.seek(f.dataPosition));
        Frame g;
        ASSERT_TRUE(g.readRecord(r, buf.data(), uint32_t(buf.size())));
        // equals does not look at extension, data or fingerprint: further down it holds for a
        // frame that has lost all three. That is why they are compared one by one here.
        EXPECT_TRUE(g.equals(f));
        // The frame points into the caller's buffer, so its data lasts only until the next
        // readRecord into the same buffer.
        EXPECT_EQ(g.data, buf.data());
        EXPECT_EQ(0, std::memcmp(buf.data(), payload.data(), f.size));
        if (f.isAudio()) {
            // makeFrame set the extension on audio frames too. It does not come back, because an
            // audio record has no place for it.
            EXPECT_EQ(g.extWord1, 0);
            EXPECT_STREQ(g.extText, "");
        } else {
            EXPECT_EQ(g.extWord1, 0x1234);
            EXPECT_EQ(g.extWord2, 0x5678);
            EXPECT_STREQ(g.extText, "CAM07 entrance");
        }
        if (f.hasFingerprint()) {
            EXPECT_EQ(g.fingerprint.seed, f.fingerprint.seed);
            EXPECT_EQ(g.fingerprint.digest, f.fingerprint.digest);
        }
        EXPECT_EQ(r.position(), f.dataPosition + f.storedSize());

        // Without a buffer the data and fingerprint are skipped to the same place.
        ASSERT_TRUE(r.seek(f.dataPosition));
        Frame h;
        // A null buffer asks for a skip and succeeds, whereas a real buffer that is too small is
        // refused.
        ASSERT_TRUE(h.readRecord(r, nullptr, 0));
        EXPECT_EQ(h.data, nullptr);
        EXPECT_EQ(r.position(), f.dataPosition + f.storedSize());
    }

    // readIndexEntry forgets extension, data and fingerprint of what the frame held before.
    Frame k = written[0];
    ASSERT_TRUE(r.seek(kWindow - 64));
    ASSERT_TRUE(k.readIndexEntry(r));
    EXPECT_TRUE(k.equals(written[0]));
    EXPECT_EQ(k.data, nullptr);
    EXPECT_STREQ(k.extText, "");
    EXPECT_EQ(k.fingerprint.digest, FrameFingerprint{}.digest);
}

TEST_F(RecordsOnCursor, FrameBufferOneByteShortIsRefusedBeforeAnyData) {
    const auto payload = patternBytes(1000, 9);
    PFileCursor w;
    ASSERT_TRUE(w.open(*disk, "data", PFileCursor::ModeWrite));
    Frame f = makeFrame(FrameType::KEY, 1000, false, payload.data());
    ASSERT_TRUE(f.writeRecord(w));
    ASSERT_TRUE(w.close());

    PFileCursor r;
    ASSERT_TRUE(r.open(*disk, "data", PFileCursor::ModeRead));
    std::vector<uint8_t> buf(999, 0xCC);
    Frame g;
    EXPECT_FALSE(g.readRecord(r, buf.data(), uint32_t(buf.size())));
    EXPECT_EQ(r.lastError(), PFileCursor::ErrIo);
    // The size is known only once the header has been read, so a refusal leaves the cursor behind
    // those 32 bytes. A caller that wants to retry with a larger buffer must seek back first.
    EXPECT_EQ(r.position(), 32u); // the header only
    EXPECT_EQ(buf, std::vector<uint8_t>(999, 0xCC));
}

TEST_F(RecordsOnCursor, RecordEndingAtTheWindowEndIsSkippedAndOnePastFails) {
    const auto payload = patternBytes(200, 1);
    Frame f = makeFrame(FrameType::AUDIO, 200, true, payload.data());
    // Placed so that the last stored byte is byte 65535 of the window and the position after the
    // record is exactly 65536.
    const uint32_t at = kWindow - uint32_t(f.storedSize());
    PFileCursor w;
    ASSERT_TRUE(w.open(*disk, "data", PFileCursor::ModeWrite));
    ASSERT_TRUE(w.seek(at));
    ASSERT_TRUE(f.writeRecord(w));
    EXPECT_EQ(w.position(), kWindow);
    ASSERT_TRUE(w.close());

    PFileCursor r;
    ASSERT_TRUE(r.open(*disk, "data", PFileCursor::ModeRead));
    ASSERT_TRUE(r.seek(at));
    Frame g;
    EXPECT_TRUE(g.readRecord(r, nullptr, 0));
    EXPECT_EQ(r.position(), kWindow);

    // The same header one byte later: its data would pass the window's end.
    f.size = 201;
    PFileCursor w2;
    ASSERT_TRUE(w2.open(*disk, "data", PFileCursor::ModeWrite));
    ASSERT_TRUE(w2.seek(at));
    // Replaces just the 32 header bytes. The payload of the first write stays, but the header now
    // claims 201 bytes, so the record would end at 65537.
    ASSERT_TRUE(f.writeIndexEntry(w2));
    ASSERT_TRUE(w2.close());
    // This reader was opened before the header changed and must see the new one. With the old size
    // of 200 the skip would succeed.
    ASSERT_TRUE(r.seek(at));
    EXPECT_FALSE(g.readRecord(r, nullptr, 0));
    EXPECT_EQ(r.lastError(), PFileCursor::ErrIo);
    ASSERT_TRUE(r.seek(at));
    // 300 bytes are more than the 201 needed, so the refusal comes from the window's end and not
    // from the buffer.
    std::vector<uint8_t> buf(300);
    EXPECT_FALSE(g.readRecord(r, buf.data(), uint32_t(buf.size())));
    EXPECT_EQ(r.lastError(), PFileCursor::ErrIo);
}

TEST_F(RecordsOnCursor, TextInLengthLimit) {
    std::vector<uint8_t> text = patternBytes(TextInRecord::maxTextLength + 1, 5);
    std::vector<uint8_t> buf(TextInRecord::maxTextLength + 1);
    // The last two cases fail for different reasons: one byte over the limit with a buffer that
    // would hold it, and a permitted length of 64 with a buffer of 63.
    struct Case {
        uint32_t length;
        uint32_t bufferSize;
        bool ok;
    } cases[] = {{0, 16, true},
                 {17, 64, true},
                 {TextInRecord::maxTextLength, TextInRecord::maxTextLength, true},
                 {TextInRecord::maxTextLength + 1, TextInRecord::maxTextLength + 1, false},
                 {64, 63, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        TextInRecord t;
        t.carried0 = 1;
        t.time = Spot(1, PackedTime(2020, 1, 2, 3, 4, 5), 6);
        t.length = c.length;
        t.channelMask = 0x10;
        t.text = text.data();
        // Write the header and text directly: the writer itself refuses an over-long text.
        PFileCursor w;
        ASSERT_TRUE(w.open(*disk, "data", PFileCursor::ModeWrite));
        ASSERT_TRUE(t.writeHeader(w));
        ASSERT_TRUE(w.write(text.data(), c.length));
        ASSERT_TRUE(w.close());
        // A stored text is its 32-byte header plus the characters: 17 characters take 49 bytes.
        EXPECT_EQ(t.storedSize(), c.length + 32ull);

        PFileCursor r;
        ASSERT_TRUE(r.open(*disk, "data", PFileCursor::ModeRead));
        TextInRecord g;
        std::fill(buf.begin(), buf.end(), 0xCC);
        EXPECT_EQ(g.readRecord(r, buf.data(), c.bufferSize), c.ok);
        if (c.ok) {
            // Holds for length 0 as well: an empty text still points at the buffer and is not
            // null.
            EXPECT_EQ(g.text, buf.data());
            EXPECT_EQ(0, std::memcmp(buf.data(), text.data(), c.length));
            EXPECT_EQ(r.position(), 32 + c.length);
        } else {
            EXPECT_EQ(g.text, nullptr);
            EXPECT_EQ(r.lastError(), PFileCursor::ErrIo);
            EXPECT_EQ(buf[0], 0xCC);
        }
    }
    TextInRecord tooLong;
    tooLong.length = TextInRecord::maxTextLength + 1;
    tooLong.text = text.data();
    PFileCursor w;
    ASSERT_TRUE(w.open(*disk, "data", PFileCursor::ModeWrite));
    EXPECT_FALSE(tooLong.writeRecord(w));
    // The length is checked before the header goes out, so a refused write leaves no half record
    // behind.
    EXPECT_EQ(w.position(), 0u);
    ASSERT_TRUE(w.close());
}

TEST_F(RecordsOnCursor, FixedRecordsLandAtThePositionAndFailuresLeaveErrorSix) {
    EventLogRecord e;
    e.assign(1, 2, Spot(1, PackedTime(2019, 9, 9, 9, 9, 9), 1), 3, 4, "Video loss CH3");
    ClipRecord c;
    c.range =
        TimeRange(Spot(1, PackedTime(2019, 9, 9, 9, 0, 0), 0), Spot(1, PackedTime(2019, 9, 9, 9, 30, 0), 0));
    c.channel = 3;
    c.kind = BankType::EVENT;
    c.frameBankNumber = 2;
    ClipIndexSlot s;
    s.init(0, 0, 0x4000);

    PFileCursor w;
    ASSERT_TRUE(w.open(*disk, "data", PFileCursor::ModeWrite));
    // An offset of 100 is a multiple of neither the sector nor the record sizes, so the codecs
    // cannot depend on alignment. The three records take 64, 128 and 64 bytes and end at 356.
    ASSERT_TRUE(w.seek(100));
    ASSERT_TRUE(e.write(w));
    ASSERT_TRUE(c.write(w));
    ASSERT_TRUE(s.write(w));
    EXPECT_EQ(w.position(), 100u + 64 + 128 + 64);
    ASSERT_TRUE(w.close());

    PFileCursor r;
    ASSERT_TRUE(r.open(*disk, "data", PFileCursor::ModeRead));
    ASSERT_TRUE(r.seek(100));
    EventLogRecord e2;
    ClipRecord c2;
    ClipIndexSlot s2;
    // The reads follow the order of the writes, since each record starts where the one before it
    // ended.
    ASSERT_TRUE(e2.read(r));
    ASSERT_TRUE(c2.read(r));
    ASSERT_TRUE(s2.read(r));
    EXPECT_STREQ(e2.text, "Video loss CH3");
    EXPECT_EQ(e2.time, e.time);
    EXPECT_EQ(c2.range, c.range);
    EXPECT_EQ(c2.frameBankNumber, 2);
    EXPECT_EQ(s2.segmentSize, 0x4000u);
    EXPECT_FALSE(s2.range.begin.isValid());

    // Records that do not fit before the window's end are refused, the position kept.
    ASSERT_TRUE(r.seek(kWindow - 63));
    // 63 bytes remain for a 64-byte record. Unlike a frame with too small a buffer, a fixed record
    // is refused as a whole, so the cursor does not move.
    EXPECT_FALSE(e2.read(r));
    EXPECT_EQ(r.lastError(), PFileCursor::ErrIo);
    EXPECT_EQ(r.position(), kWindow - 63);

    // A host that fails every transfer: each codec reports it with error 6.
    ASSERT_TRUE(r.close());
    // Every transfer from the current count on fails, until failFrom is set to -1 again.
    host->failFrom = host->transfers;
    PFileCursor bad;
    // Opening succeeds on the failing host, so the error shows up only at the first read.
    ASSERT_TRUE(bad.open(*disk, "data", PFileCursor::ModeRead));
    EXPECT_FALSE(c2.read(bad));
    EXPECT_EQ(bad.lastError(), PFileCursor::ErrIo);
    Frame f;
    EXPECT_FALSE(f.readIndexEntry(bad));
    EXPECT_EQ(bad.lastError(), PFileCursor::ErrIo);
    EXPECT_EQ(bad.position(), 0u);
    host->failFrom = -1;
}

// An index entry laid out by hand (little-endian fields at their stored offsets) and read from the cursor
// at the window's end: it reads as the field-by-field stream decoding reads it; an entry one byte past the
// end is refused.
TEST_F(RecordsOnCursor, IndexEntryAtTheWindowEndReadsAsTheStreamDecodesIt) {
    uint8_t entry[FrameHeader::recordSize];
    // The step of 7 gives each byte a different value, so a field read from a wrong offset does
    // not match by chance.
    for (uint32_t i = 0; i < sizeof entry; ++i)
        entry[i] = uint8_t(0x80 + i * 7);
    entry[0] = FrameType::INTER;
    // Stores the lowest byte first whatever the machine's own order: 0x01020304 at offset 2
    // becomes 04 03 02 01.
    const auto put32 = [&](uint32_t at, uint32_t v) {
        for (int b = 0; b < 4; ++b)
            entry[at + b] = uint8_t(v >> (8 * b));
    };
    put32(2, 0x01020304);  // generation
    put32(6, 0x9ABCDEF0);  // packed time
    put32(10, 0x00C0FFEE); // tick
    put32(14, 0xA1B2C3D4); // data position
    put32(19, 0x00012345); // size, at an odd offset
    put32(24, 0xDEADBEEF); // key id
    // Goes straight into the last 32 bytes of the host vector, so no writing codec takes part in
    // what is checked.
    std::memcpy(host->bytes.data() + kSector + kWindow - sizeof entry, entry, sizeof entry);

    FrameHeader byStream;
    MemoryStream s(entry, sizeof entry);
    byStream.deserialize(s);
    EXPECT_EQ(byStream.time.generation, 0x01020304u);
    EXPECT_EQ(byStream.time.time.value(), 0x9ABCDEF0u);
    EXPECT_EQ(byStream.time.tick, 0x00C0FFEEu);
    EXPECT_EQ(byStream.dataPosition, 0xA1B2C3D4u);
    // Bytes 18, 23 and 28 keep the fill pattern: 0xFE, 0x21 and 0x44.
    EXPECT_EQ(byStream.audioChannel, entry[18]);
    EXPECT_EQ(byStream.size, 0x00012345u);
    EXPECT_EQ(byStream.flags, entry[23]);
    EXPECT_EQ(byStream.keyId, 0xDEADBEEFu);
    EXPECT_EQ(byStream.carried, entry[28]);

    PFileCursor r;
    ASSERT_TRUE(r.open(*disk, "data", PFileCursor::ModeRead));
    // The frame starts with other values in its header, so a field that readIndexEntry leaves out
    // would make the comparison fail.
    Frame f = makeFrame(FrameType::KEY, 10, true, nullptr);
    ASSERT_TRUE(r.seek(kWindow - 32));
    ASSERT_TRUE(f.readIndexEntry(r));
    EXPECT_TRUE(static_cast<const FrameHeader&>(f).equals(byStream));
    EXPECT_EQ(r.position(), kWindow);

    ASSERT_TRUE(r.seek(kWindow - 31));
    FrameHeader h;
    EXPECT_FALSE(h.read(r));
    EXPECT_EQ(r.lastError(), PFileCursor::ErrIo);
    EXPECT_EQ(r.position(), kWindow - 31);
    ASSERT_TRUE(r.close());
}
