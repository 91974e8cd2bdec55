// Byte-exact record codecs: every record kind encoded with distinct byte patterns must equal python3
// struct.pack of the stored field tables, and decoding must give the fields back.

#include "foundation/MemoryStream.h"
#include "storage/model/Bank.h"
#include "storage/records/BankType.h"
#include "storage/records/ClipIndexSlot.h"
#include "storage/records/ClipRecord.h"
#include "storage/records/EventLogRecord.h"
#include "storage/records/Frame.h"
#include "storage/records/TextInRecord.h"
#include "storage/reelcast/PasswordRecord.h"
#include "storage/reelcast/ReelcastClipInfo.h"
#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace Vorel;

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits at a time, so "0a10" gives the bytes 0x0A and 0x10. A single digit left at the
// end is dropped, and an empty string gives no bytes.
Bytes bytesOfHex(const std::string& h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

// Runs the struct oracle over one line per record; returns one hex string per line.
std::vector<std::string> packWithPython(const std::vector<std::string>& lines) {
    // The records go through a file because a pipe opened for reading carries only the output of
    // the process; its input has to be redirected from somewhere.
    const std::string input = std::string(REEL_BINARY_DIR) + "/records_codec_oracle_input.txt";
    {
        // The stream lives in its own block so that it is closed, and its contents are written
        // out, before the process starts to read the file.
        std::ofstream out(input);
        for (const auto& l : lines)
            out << l << "\n";
    }
    const std::string cmd =
        "python3 " + std::string(REEL_SOURCE_DIR) + "/tests/storage/record_oracle.py < " + input;
    FILE* p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    std::string all;
    char buf[4096];
    // A failed popen has been reported above but doesn't stop the function, so the pointer is
    // tested again here. Lines longer than the buffer arrive in pieces and are joined in the
    // string before it is split.
    while (p && fgets(buf, sizeof buf, p))
        all += buf;
    // A non-zero exit status of the script counts as a failure, and so does a pipe that could not
    // be opened, which gives -1.
    EXPECT_EQ(p ? pclose(p) : -1, 0) << "oracle failed";
    std::vector<std::string> result;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// A spot takes three words on an input line: generation, packed time and tick, each as a decimal
// number.
std::string spotArgs(const Spot& s) {
    return std::to_string(s.generation) + " " + std::to_string(s.time.value()) + " " + std::to_string(s.tick);
}

// Texts travel as hex digits because words on the line are separated by spaces, and a stored text
// may contain spaces or NUL bytes. Exactly n bytes are read from p whatever they hold, so p must
// have that many, counting the terminator of a literal where needed.
std::string textArg(const char* p, size_t n) {
    return "hex:" + testkit::hexText({reinterpret_cast<const uint8_t*>(p), n});
}

// Distinct spots: every byte of the 12 differs from every other spot's.
Spot patternSpot(uint8_t base) {
    // Makes a word whose bytes rise by one from the lowest upwards. With base 0x20 the generation
    // is 0x23222120, the packed time 0x27262524 and the tick 0x2B2A2928, so swapped bytes or
    // swapped fields change the encoded result.
    auto word = [&](uint8_t b) {
        return uint32_t(b) | uint32_t(b + 1) << 8 | uint32_t(b + 2) << 16 | uint32_t(b + 3) << 24;
    };
    return Spot(word(base), PackedTime(word(uint8_t(base + 4))), word(uint8_t(base + 8)));
}

// The buffer starts out filled with 0xEE, so a byte that serialize passes over without writing
// shows up in the comparison. The position check makes sure that the record takes up its whole
// stored size, padding included.
template <class Record>
Bytes encodeRecord(const Record& r, uint32_t size) {
    Bytes b(size, 0xEE);
    MemoryStream s(b.data(), size);
    r.serialize(s);
    EXPECT_EQ(s.position(), size);
    return b;
}

// The counterpart of encodeRecord: decoding must consume the record to its last byte. The cast is
// there because the stream takes a pointer to writable bytes.
template <class Record>
Record decodeRecord(const Bytes& b) {
    Record r;
    MemoryStream s(const_cast<uint8_t*>(b.data()), uint32_t(b.size()));
    r.deserialize(s);
    EXPECT_EQ(s.position(), b.size());
    return r;
}

// One record kind under test. The bytes of our encoder and the line for the script describe the
// same values, and roundTrip is later fed with the bytes of the script.
struct Row {
    std::string name;
    Bytes ours;
    // The first word names the layout to pack, and the field values follow it.
    std::string oracleLine;
    // Decodes the bytes and encodes again; must give the same bytes.
    std::function<Bytes(const Bytes&)> roundTrip;
};

// A picture frame, so that it has an extension. From channel 0x1F up to carried 0x3E the bytes of
// the fields differ from one another, which makes a field at the wrong offset or with the wrong
// width visible.
Frame sampleFrame() {
    Frame f;
    f.type = FrameType::INTER;
    f.channel = 0x1F;
    f.time = patternSpot(0x20);
    f.dataPosition = 0x33323130;
    f.audioChannel = 0x34;
    f.size = 0x38373635;
    f.flags = 0x39;
    f.keyId = 0x3D3C3B3A;
    f.carried = 0x3E;
    f.extWord1 = 0x4140;
    f.extWord2 = 0x4342;
    // The text given has 33 characters, so the two exclamation marks are lost. The expected lines
    // therefore spell the text without them.
    f.setExtText("extension text of 31 characters!!"); // cut to 31
    return f;
}

Bank sampleBank() {
    Bank b;
    b.type = 0x05;
    b.flags = 0x06;
    b.begin = patternSpot(0x10);
    b.end = patternSpot(0x20);
    b.lastIndexOffset = 0x33323130;
    b.dataOffset = 0x37363534;
    b.partitionKey = patternSpot(0x40);
    b.channelMask = 0x53525150;
    b.firstIndexOffset = 0x57565554;
    // The last two one-byte fields get neighbouring values, 0x58 and 0x59, which appear as 88 and
    // 89 in the expected line and would reveal an exchange of the two.
    b.byte54 = 0x58;
    b.segmentCount = 0x59;
    return b;
}

ReelcastClipInfo sampleClipInfo() {
    ReelcastClipInfo c;
    c.range = TimeRange(patternSpot(0x01), patternSpot(0x0D));
    c.durationSeconds = 0x1C1B1A19;
    c.copyTime = patternSpot(0x1D);
    c.setUserName("investigator-01");
    c.channelMask = 0x80402010;
    // Every second camera gets a longer name, so the names vary in length and a name written into
    // the wrong slot can be recognised.
    for (uint32_t i = 0; i < ReelcastClipInfo::cameraCount; ++i)
        c.setCameraName(i, "Camera " + std::to_string(i + 1) + (i % 2 ? " loading dock" : ""));
    c.setSiteName("Warehouse North, gate 3");
    return c;
}

// The tag is a parameter and not taken from the record, because decoding makes the site name
// depend on it. The caller must pass at least 10 readable bytes; "SITENAMEM" has nine letters and
// its terminator.
std::string clipInfoLine(const ReelcastClipInfo& c, const char* tag) {
    std::string l = "clip_info " + spotArgs(c.range.begin) + " " + spotArgs(c.range.end) + " " +
                    std::to_string(c.durationSeconds) + " " + spotArgs(c.copyTime) + " " +
                    textArg(c.userName, 16) + " " + std::to_string(c.channelMask);
    for (const auto& name : c.cameraNames)
        l += " " + textArg(name, 32);
    l += " " + textArg(tag, 10) + " " + textArg(c.siteName, 32);
    return l;
}

} // namespace

TEST(RecordCodec, EveryRecordKindMatchesStructPack) {
    std::vector<Row> rows;

    const Frame f = sampleFrame();
    // The cast picks the header part of the frame, so this row checks those 32 bytes by
    // themselves. The extension has a row of its own below.
    rows.push_back({"frame header", encodeRecord(static_cast<const FrameHeader&>(f), 32),
                    "frame_header " + std::to_string(f.type) + " " + std::to_string(f.channel) + " " +
                        spotArgs(f.time) + " " + std::to_string(f.dataPosition) + " " +
                        std::to_string(f.audioChannel) + " " + std::to_string(f.size) + " " +
                        std::to_string(f.flags) + " " + std::to_string(f.keyId) + " " +
                        std::to_string(f.carried),
                    [](const Bytes& b) { return encodeRecord(decodeRecord<FrameHeader>(b), 32); }});
    {
        Bytes ext(Frame::extensionSize);
        MemoryStream s(ext.data(), uint32_t(ext.size()));
        f.serializeExtension(s);
        rows.push_back({"frame extension", ext,
                        "frame_extension " + std::to_string(f.extWord1) + " " + std::to_string(f.extWord2) +
                            " " + textArg("extension text of 31 characters", 31),
                        [](const Bytes& b) {
                            // Written out by hand because the extension has its own pair of
                            // methods, and the encodeRecord and decodeRecord templates call
                            // serialize and deserialize.
                            Frame g;
                            MemoryStream in(const_cast<uint8_t*>(b.data()), uint32_t(b.size()));
                            g.deserializeExtension(in);
                            Bytes out(b.size());
                            MemoryStream o(out.data(), uint32_t(out.size()));
                            g.serializeExtension(o);
                            return out;
                        }});
    }
    {
        // The data record's head as every frame writer lays it out: for a picture the header and the
        // extension in one piece; for sound the header alone.
        Bytes head(Frame::maxHeadSize, 0xEE);
        EXPECT_EQ(f.encodeHead(head.data()), Frame::maxHeadSize);
        // The header values are shared by the picture row and the sound row; the first word is the
        // frame type.
        const std::string fields = std::to_string(f.type) + " " + std::to_string(f.channel) + " " +
                                   spotArgs(f.time) + " " + std::to_string(f.dataPosition) + " " +
                                   std::to_string(f.audioChannel) + " " + std::to_string(f.size) + " " +
                                   std::to_string(f.flags) + " " + std::to_string(f.keyId) + " " +
                                   std::to_string(f.carried);
        rows.push_back({"picture record head", head,
                        "frame_head " + fields + " " + std::to_string(f.extWord1) + " " +
                            std::to_string(f.extWord2) + " " + textArg("extension text of 31 characters", 31),
                        [](const Bytes& b) {
                            Frame g;
                            // decode reads the header alone, so the extension is read separately
                            // from the bytes right behind it. Without that step the second
                            // encoding would lose both words and the text.
                            g.decode(b.data());
                            MemoryStream in(const_cast<uint8_t*>(b.data()) + FrameHeader::recordSize,
                                            Frame::extensionSize);
                            g.deserializeExtension(in);
                            Bytes out(b.size(), 0xEE);
                            g.encodeHead(out.data());
                            return out;
                        }});
        // The copy keeps the extension values of the picture. They must not reach the encoded
        // head, because the type decides whether an extension is written.
        Frame sound = f;
        sound.type = FrameType::AUDIO;
        Bytes soundHead(FrameHeader::recordSize, 0xEE);
        EXPECT_EQ(sound.encodeHead(soundHead.data()), FrameHeader::recordSize);
        rows.push_back({"sound record head", soundHead,
                        "frame_header " + std::to_string(sound.type) + fields.substr(fields.find(' ')),
                        [](const Bytes& b) {
                            Frame g;
                            g.decode(b.data());
                            Bytes out(b.size(), 0xEE);
                            g.encodeHead(out.data());
                            return out;
                        }});
    }
    {
        FrameFingerprint fp;
        for (int i = 0; i < 16; ++i) {
            // Seed bytes run from 0x60 and digest bytes from 0x80, so the two halves of 16 bytes
            // can't be mistaken for each other.
            fp.seed[i] = uint8_t(0x60 + i);
            fp.digest[i] = uint8_t(0x80 + i);
        }
        Bytes b(32);
        fp.toBytes(b.data());
        rows.push_back({"fingerprint", b,
                        "fingerprint " + textArg(reinterpret_cast<const char*>(fp.seed.data()), 16) + " " +
                            textArg(reinterpret_cast<const char*>(fp.digest.data()), 16),
                        [](const Bytes& in) {
                            FrameFingerprint g;
                            g.fromBytes(in.data());
                            Bytes out(32);
                            g.toBytes(out.data());
                            return out;
                        }});
    }
    {
        TextInRecord t;
        t.carried0 = 0x01;
        t.carried1 = 0x02;
        t.carried2 = 0x03;
        t.time = patternSpot(0x10);
        t.dataPosition = 0x23222120;
        // This length is above 32767, so it would come back negative if it passed through a signed
        // 16-bit value.
        t.length = 51200;
        // The highest and the lowest bit are set, which shows a mask that is cut short or treated
        // as signed.
        t.channelMask = 0x80000001;
        rows.push_back({"text-in", encodeRecord(t, 32),
                        "text_in 1 2 3 " + spotArgs(t.time) + " " + std::to_string(t.dataPosition) +
                            " 51200 " + std::to_string(t.channelMask),
                        [](const Bytes& b) { return encodeRecord(decodeRecord<TextInRecord>(b), 32); }});
    }
    {
        EventLogRecord e;
        const char text[] = "Motion detected on camera 12 !!"; // 31 characters + the 32nd byte below
        char stored[32];
        std::memcpy(stored, text, 31);
        stored[31] = '#';
        e.assign(0xA1, 0xA2, patternSpot(0x30), 0xB3B2B1B0, 0xC3C2C1C0, nullptr);
        // The text is copied straight into the field after assign, because all 32 bytes must be in
        // use, with '#' as the last one.
        std::memcpy(e.text, stored, 32); // a full 32-byte text: no terminator on disk
        rows.push_back({"event-log", encodeRecord(e, 64),
                        "event_log 161 162 " + spotArgs(e.time) + " " + std::to_string(e.word1) + " " +
                            std::to_string(e.word2) + " " + textArg(stored, 32),
                        [](const Bytes& b) { return encodeRecord(decodeRecord<EventLogRecord>(b), 64); }});
    }
    {
        ClipRecord c;
        c.range = TimeRange(patternSpot(0x01), patternSpot(0x0D));
        c.channel = 0x19;
        c.kind = 0x1A;
        c.frameBankNumber = 0x1C1B;
        // The values fill 28 bytes, from 0x01 to 0x1C, while the record takes 128. The encoder has
        // to write the remaining bytes as well, or the 0xEE fill would differ from the packed
        // record.
        rows.push_back({"clip", encodeRecord(c, 128),
                        "clip " + spotArgs(c.range.begin) + " " + spotArgs(c.range.end) + " 25 26 " +
                            std::to_string(c.frameBankNumber),
                        [](const Bytes& b) { return encodeRecord(decodeRecord<ClipRecord>(b), 128); }});
    }
    {
        ClipIndexSlot s;
        // The two-byte numbers appear in decimal on the expected line: 0x0201 is 513 and 0x0605 is
        // 1541.
        s.slotNumber = 0x0201;
        s.used = 0x03;
        s.kind = 0x04;
        s.frameBankNumber = 0x0605;
        s.range = TimeRange(patternSpot(0x10), patternSpot(0x1C));
        s.firstClipOffset = 0x3B3A3938;
        s.nextClipOffset = 0x3F3E3D3C;
        s.segmentSize = 0x43424140;
        s.lastChannel = 0x44;
        rows.push_back({"clip index slot", encodeRecord(s, 64),
                        "clip_slot 513 3 4 1541 " + spotArgs(s.range.begin) + " " + spotArgs(s.range.end) +
                            " " + std::to_string(s.firstClipOffset) + " " + std::to_string(s.nextClipOffset) +
                            " " + std::to_string(s.segmentSize) + " 68",
                        [](const Bytes& b) { return encodeRecord(decodeRecord<ClipIndexSlot>(b), 64); }});
    }
    {
        const Bank b = sampleBank();
        rows.push_back({"bank record", encodeRecord(b, 64),
                        "bank 5 6 " + spotArgs(b.begin) + " " + spotArgs(b.end) + " " +
                            std::to_string(b.lastIndexOffset) + " " + std::to_string(b.dataOffset) + " " +
                            spotArgs(b.partitionKey) + " " + std::to_string(b.channelMask) + " " +
                            std::to_string(b.firstIndexOffset) + " 88 89",
                        [](const Bytes& in) {
                            Bank g;
                            // The second argument is the format version. With 254 the record is
                            // read in the current layout, including the fields behind the channel
                            // mask that version 4 doesn't have.
                            g.decode(in.data(), 254);
                            return encodeRecord(g, 64);
                        }});
    }
    {
        PasswordRecord p;
        p.isSet = 1;
        p.setDigest("gate-3");
        Bytes b(32);
        p.encode(b.data());
        rows.push_back({"password", b,
                        "password 1 " + textArg(reinterpret_cast<const char*>(md5("gate-3", 6).data()), 16),
                        [](const Bytes& in) {
                            PasswordRecord g;
                            g.decode(in.data());
                            Bytes out(32);
                            g.encode(out.data());
                            return out;
                        }});
    }
    {
        const ReelcastClipInfo c = sampleClipInfo();
        Bytes b(ReelcastClipInfo::recordSize);
        c.encode(b.data());
        // The sample record has no field set for the tag, yet the expected line contains it:
        // encode must add it on its own.
        rows.push_back({"clip info", b, clipInfoLine(c, "SITENAMEM"), [](const Bytes& in) {
                            ReelcastClipInfo g;
                            g.decode(in.data());
                            Bytes out(ReelcastClipInfo::recordSize);
                            g.encode(out.data());
                            return out;
                        }});
    }

    std::vector<std::string> lines;
    for (const auto& r : rows)
        lines.push_back(r.oracleLine);
    // All lines go through one run of the script, and its results are matched to the rows by
    // position.
    const auto expected = packWithPython(lines);
    // This has to stop the test, because the loop below uses the row index on the results as well.
    ASSERT_EQ(expected.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(testkit::hexText(rows[i].ours), expected[i]);
        // The round trip starts from the bytes of the script and not from ours. An encoder and a
        // decoder that share the same mistake would therefore not pass.
        EXPECT_EQ(testkit::hexText(rows[i].roundTrip(bytesOfHex(expected[i]))), expected[i]);
    }
}

TEST(RecordCodec, DecodedFieldsComeBackFromOracleBytes) {
    const Frame f = sampleFrame();
    const Bank b = sampleBank();
    const ReelcastClipInfo c = sampleClipInfo();
    const auto packed = packWithPython({
        "bank_older 5 6 " + spotArgs(b.begin) + " " + spotArgs(b.end) + " " +
            std::to_string(b.lastIndexOffset) + " " + std::to_string(b.dataOffset) + " " +
            spotArgs(b.partitionKey) + " " + std::to_string(b.channelMask),
        clipInfoLine(c, "SITENAME\0"),
        "event_log 1 2 " + spotArgs(f.time) + " 3 4 " + textArg("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32),
        "frame_header " + std::to_string(f.type) + " " + std::to_string(f.channel) + " " + spotArgs(f.time) +
            " " + std::to_string(f.dataPosition) + " " + std::to_string(f.audioChannel) + " " +
            std::to_string(f.size) + " " + std::to_string(f.flags) + " " + std::to_string(f.keyId) + " " +
            std::to_string(f.carried),
    });
    ASSERT_EQ(packed.size(), 4u);

    // An older bank record: bytes 50-63 are garbage here and must not show up in the fields.
    Bytes older = bytesOfHex(packed[0]);
    // The older layout ends after the channel mask: two single bytes, three spots of 12 bytes and
    // three words of 4 bytes make 50. Filling the rest shows whether decode takes values from
    // there.
    for (size_t i = 50; i < 64; ++i)
        older[i] = 0xAB;
    Bank g;
    g.decode(older.data(), 4);
    EXPECT_EQ(g.type, 5);
    EXPECT_EQ(g.flags, 6);
    EXPECT_EQ(g.begin, b.begin);
    EXPECT_EQ(g.end, b.end);
    EXPECT_EQ(g.lastIndexOffset, b.lastIndexOffset);
    EXPECT_EQ(g.dataOffset, b.dataOffset);
    EXPECT_EQ(g.partitionKey, b.partitionKey);
    EXPECT_EQ(g.channelMask, b.channelMask);
    // Fields that the older layout lacks are set to zero and not left to the bytes behind it.
    EXPECT_EQ(g.firstIndexOffset, 0u);
    EXPECT_EQ(g.byte54, 0);
    EXPECT_EQ(g.segmentCount, 0);
    // The same bytes under version 5 are the current layout.
    g.decode(older.data(), 5);
    EXPECT_EQ(g.firstIndexOffset, 0xABABABABu);

    // A clip-information record whose tag lacks its last letter: the site name reads as spaces.
    ReelcastClipInfo info;
    info.decode(bytesOfHex(packed[1]).data());
    EXPECT_EQ(std::string(info.siteName), std::string(32, ' '));
    // The user name has 15 characters and is padded with a space to its width of 16. Camera names
    // end at their own last letter instead, as the next check shows.
    EXPECT_EQ(std::string(info.userName), "investigator-01 ");
    EXPECT_EQ(std::string(info.cameraNames[1]), "Camera 2 loading dock");
    EXPECT_EQ(info.range, c.range);
    EXPECT_EQ(info.copyTime, c.copyTime);
    EXPECT_EQ(info.channelMask, c.channelMask);
    EXPECT_EQ(info.durationSeconds, c.durationSeconds);

    // A 32-byte event text without terminator is held whole and terminated in memory.
    const auto e = decodeRecord<EventLogRecord>(bytesOfHex(packed[2]));
    // The text has 26 letters and 6 digits, which uses all 32 stored bytes, so the terminator
    // needs a further byte in memory.
    EXPECT_EQ(std::string(e.text), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(e.word1, 3u);
    EXPECT_EQ(e.word2, 4u);

    const auto h = decodeRecord<FrameHeader>(bytesOfHex(packed[3]));
    // The comparison covers the header fields only, so a decoded header can equal a frame that
    // also carries an extension.
    EXPECT_TRUE(h.equals(f));
}

TEST(RecordCodec, CameraNamesAndTextsStayWithinTheirWidths) {
    ReelcastClipInfo c;
    // A new record has its user and site names filled with spaces, while camera names are empty
    // and the times are invalid.
    EXPECT_EQ(std::string(c.userName), std::string(16, ' '));
    EXPECT_EQ(std::string(c.siteName), std::string(32, ' '));
    EXPECT_EQ(std::string(c.cameraNames[0]), "");
    EXPECT_FALSE(c.range.begin.isValid());
    EXPECT_FALSE(c.copyTime.isValid());

    c.setUserName("a user name longer than sixteen");
    // The name is cut after 16 characters, in the middle of the word "longer".
    EXPECT_EQ(std::string(c.userName), "a user name long");
    // Index 31 is the last camera. The setter keeps 31 characters of a name, whereas decoding
    // accepts 32 stored ones, as the checks further down show.
    c.setCameraName(31, std::string(40, 'x'));
    EXPECT_EQ(std::string(c.cameraNames[31]).size(), 31u); // room for the stored NUL
    c.setCameraName(32, "ignored");                        // no such channel

    // Fully used stored widths (no terminators on disk) come back bounded.
    Bytes raw(ReelcastClipInfo::recordSize, 'Z');
    // The tag must be put back over the filler, terminator included, because without it the site
    // name would read as spaces and its width would not be tested.
    std::memcpy(raw.data() + 1088, "SITENAMEM", 10);
    ReelcastClipInfo r;
    r.decode(raw.data());
    EXPECT_EQ(std::string(r.userName), std::string(16, 'Z'));
    EXPECT_EQ(std::string(r.cameraNames[0]), std::string(32, 'Z'));
    EXPECT_EQ(std::string(r.cameraNames[31]), std::string(32, 'Z'));
    EXPECT_EQ(std::string(r.siteName), std::string(32, 'Z'));

    Frame f;
    f.setExtText(std::string(50, 'q').c_str());
    EXPECT_EQ(std::string(f.extText).size(), 31u);
    Frame g;
    // The fill overwrites the terminator too. assign must therefore stop at 31 characters and
    // terminate the copy itself, and can't rely on finding an end in the source.
    std::memset(f.extText, 'w', sizeof f.extText); // an unterminated text in the source
    g.assign(f);
    EXPECT_EQ(std::string(g.extText), std::string(31, 'w'));
}

// The cases sit on both sides of each limit. Video channels reach 31 and sound channels 15, a
// sound frame's camera number may reach 31, type 4 is accepted but 5 is not, and the size must be
// at least 1. Pictures pass with 255 as their audio channel.
TEST(FrameHeader, Validity) {
    const Spot t(1, PackedTime(2012, 5, 6, 7, 8, 9), 0);
    struct Case {
        const char* what;
        uint8_t type, channel, audioChannel;
        uint32_t size;
        Spot time;
        bool valid;
    } cases[] = {
        {"key frame", FrameType::KEY, 0, 255, 1, t, true},
        {"last video channel", FrameType::INTER, 31, 255, 100, t, true},
        {"video channel 32", FrameType::INTER, 32, 255, 100, t, false},
        {"data type 4", 4, 3, 255, 10, t, true},
        {"type 5", 5, 0, 255, 10, t, false},
        {"empty type", FrameType::NONE, 0, 255, 10, t, false},
        {"size 0", FrameType::KEY, 0, 255, 0, t, false},
        {"invalid time", FrameType::KEY, 0, 255, 10, Spot(), false},
        {"invalid generation", FrameType::KEY, 0, 255, 10, Spot(0xFFFFFFFF, t.time, 0), false},
        {"audio on channel 15", FrameType::AUDIO, 15, 0, 10, t, true},
        {"audio on channel 16", FrameType::AUDIO, 16, 0, 10, t, false},
        {"audio of camera 31", FrameType::AUDIO, 0, 31, 10, t, true},
        {"audio of camera 32", FrameType::AUDIO, 0, 32, 10, t, false},
    };
    for (const auto& c : cases) {
        // A fresh frame for each case, so that no value is carried over from the one before.
        Frame f;
        f.type = c.type;
        f.channel = c.channel;
        f.audioChannel = c.audioChannel;
        f.size = c.size;
        f.time = c.time;
        EXPECT_EQ(f.isValid(), c.valid) << c.what;
    }
    EXPECT_FALSE(Frame().isValid());
}

TEST(Frame, StoredSizeAndEquality) {
    Frame audio;
    audio.type = FrameType::AUDIO;
    audio.size = 100;
    // Sound is stored as the 32-byte header and the data, without an extension.
    EXPECT_EQ(audio.storedSize(), 132u);
    Frame video;
    video.type = FrameType::KEY;
    video.size = 100;
    video.flags = FrameFlag::FINGERPRINT | FrameFlag::EVENT;
    // The 99 bytes beyond the data are 32 for the header, 35 for the extension (two 16-bit words
    // and 31 characters) and 32 for the fingerprint.
    EXPECT_EQ(video.storedSize(), 199u);
    video.size = 0xFFFFFFFF; // no 32-bit wrap
    // In 32 bits this sum would wrap around to 98, so the size has to be computed and returned in
    // a wider type.
    EXPECT_EQ(video.storedSize(), 0xFFFFFFFFull + 99);

    const Frame a = sampleFrame();
    // Each pass starts from an exact copy and flips the lowest bit of one header field, so a field
    // that equals() leaves out is named by its number in the failure.
    for (int field = 0; field < 9; ++field) {
        Frame b;
        b.assign(a);
        EXPECT_TRUE(b.equals(a));
        switch (field) {
        case 0:
            b.type ^= 1;
            break;
        case 1:
            b.channel ^= 1;
            break;
        case 2:
            // Changing the tick alone is enough: spots that agree in generation and time but not
            // in tick are different.
            b.time.tick ^= 1;
            break;
        case 3:
            b.dataPosition ^= 1;
            break;
        case 4:
            b.audioChannel ^= 1;
            break;
        case 5:
            b.size ^= 1;
            break;
        case 6:
            b.flags ^= 1;
            break;
        case 7:
            b.keyId ^= 1;
            break;
        case 8:
            b.carried ^= 1;
            break;
        }
        EXPECT_FALSE(b.equals(a)) << "field " << field;
    }
    // The extension is not compared.
    Frame c;
    c.assign(a);
    c.extWord1 ^= 1;
    EXPECT_TRUE(c.equals(a));
}

TEST(ClipIndexSlot, Validity) {
    const uint32_t S = 0x4000;
    // Slot i describes the segment that starts at i times the segment size. init does not make a
    // slot usable by itself, so used and kind are set here to give the cases a valid starting
    // point.
    auto slot = [&](uint16_t i) {
        ClipIndexSlot s;
        s.init(i, i * S, S);
        s.used = 1;
        s.kind = BankType::TIME_LAPSE;
        return s;
    };
    struct Case {
        const char* what;
        // Changes one thing in a valid slot, so that a refusal can be traced to that change.
        std::function<void(ClipIndexSlot&)> change;
        bool valid;
    } cases[] = {
        {"fresh used slot", [](ClipIndexSlot&) {}, true},
        {"not used", [](ClipIndexSlot& s) { s.used = 0; }, false},
        {"other number", [](ClipIndexSlot& s) { s.slotNumber = 3; }, false},
        {"other segment size", [&](ClipIndexSlot& s) { s.segmentSize = S * 2; }, false},
        {"misplaced first offset", [&](ClipIndexSlot& s) { s.firstClipOffset += 128; }, false},
        {"next at last record", [&](ClipIndexSlot& s) { s.nextClipOffset = s.firstClipOffset + S - 128; },
         true},
        {"next at segment end", [&](ClipIndexSlot& s) { s.nextClipOffset = s.firstClipOffset + S; }, false},
        {"event kind", [](ClipIndexSlot& s) { s.kind = BankType::EVENT; }, true},
        {"last pre-event kind", [](ClipIndexSlot& s) { s.kind = BankType::PRE_EVENT_LAST; }, true},
        {"kind 39", [](ClipIndexSlot& s) { s.kind = BankType::REC_TIME; }, false},
        {"kind 4", [](ClipIndexSlot& s) { s.kind = BankType::TEXT_IN; }, false},
    };
    for (const auto& c : cases) {
        // The cases work on slot 2, whose segment runs from 0x8000 up to 0xC000. The last place
        // for a next clip is 0xBF80, one record of 128 bytes before the end; 0xC000 itself is
        // refused.
        ClipIndexSlot s = slot(2);
        c.change(s);
        EXPECT_EQ(s.isValid(2, S), c.valid) << c.what;
    }
    // Offsets that would wrap in 32 bits are not valid.
    ClipIndexSlot big;
    // Slot 1 starts at one segment size, 0xFFFFFF00, which still fits in 32 bits, although the end
    // of the segment doesn't. The slot must be accepted all the same.
    big.init(1, 0xFFFFFF00u, 0xFFFFFF00u);
    big.used = 1;
    big.kind = BankType::TIME_LAPSE;
    big.nextClipOffset = 0x10;
    EXPECT_TRUE(big.isValid(1, 0xFFFFFF00u));
    // Twice 0xFFFFFF00 is 0x1FFFFFE00, and cut to 32 bits that gives just the offset used here.
    // Only a wider product shows that the slot is not in its place.
    big.init(2, 0xFFFFFE00u, 0xFFFFFF00u);
    EXPECT_FALSE(big.isValid(2, 0xFFFFFF00u));

    ClipIndexSlot fresh;
    fresh.init(7, 7 * S, S);
    // In a new slot the next clip goes to the start of the segment, here 7 times 0x4000 or
    // 0x1C000. The range is invalid because there is no clip yet, and the slot itself is not valid
    // until it is put to use.
    EXPECT_EQ(fresh.nextClipOffset, 7 * S);
    EXPECT_FALSE(fresh.range.begin.isValid());
    EXPECT_FALSE(fresh.isValid(7, S));
}
