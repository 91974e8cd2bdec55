// The export's gathering frame writer against the plain frame writer: the same frames give the same bytes
// in the same places and the same bank record, across gathered buffers; a transfer that fails or goes short
// underneath fails the write or flush that sent it and marks the bank damaged.

#include "ClipExtractor/GatheringFrameWriter.h"

#include "storage/banks/FrameWriter.h"
#include "testkit/MemoryImage.h"
#include "testkit/TestFiles.h"
#include "testkit/TestRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorel;
using namespace Vorel::testkit;
using Vorel::clipextractor::GatheringFrameWriter;

namespace {

SectionSizes sizes() {
    SectionSizes s;
    s.frameIndex = 64 * 1024;
    s.frameData = 4 * 1024 * 1024;
    return s;
}

// Frames of all kinds and sizes, about 2.5 MiB of records: pictures of three cameras with fingerprints
// and without, and sound.
std::vector<OwnedFrame> frames() {
    std::vector<OwnedFrame> out;
    for (uint32_t i = 0; i < 600; ++i) {
        const uint8_t type = i % 5 == 4 ? 2 : (i % 10 == 0 ? 0 : 1);
        const uint32_t size = type == 2 ? 160 : 200 + (i * 977) % 9000;
        out.push_back(makeFrame(type, uint8_t(i % 3), spotAt(i), size, i, i % 7 == 3 ? 0x01 : 0x11));
        Frame& f = out.back().frame;
        f.extWord1 = uint16_t(0x1234 + i);
        f.extWord2 = uint16_t(0xA000 ^ i);
        f.setExtText(("camera " + std::to_string(i % 3) + " at " + std::to_string(i)).c_str());
        f.keyId = i / 10;
        f.carried = uint8_t(i);
    }
    return out;
}

// Writes the frames with w into a fresh image; false at the first refusal.
bool writeAll(FrameWriter& w, MemoryImage& img, Bank*& bank, std::vector<OwnedFrame>& fs) {
    Partition* part = img.storage().newPartition();
    bank = img.storage().takeBank();
    w.initWithType(5);
    if (!w.hangOnPartition(part, bank))
        return false;
    bool ok = true;
    for (OwnedFrame& f : fs)
        if (ok)
            ok = w.writeFrame(f.frame);
    ok = ok && w.flush(true);
    w.hangOff();
    return ok;
}

TEST(GatheringFrameWriter, WritesTheBytesThePlainFrameWriterWrites) {
    MemoryImage plainImage(sizes()), gatheredImage(sizes());
    std::vector<OwnedFrame> a = frames(), b = frames();
    Bank* plainBank = nullptr;
    Bank* gatheredBank = nullptr;
    FrameWriterForTimeLapse plain;
    GatheringFrameWriter gathered;
    ASSERT_TRUE(writeAll(plain, plainImage, plainBank, a));
    ASSERT_TRUE(writeAll(gathered, gatheredImage, gatheredBank, b));
    EXPECT_GT(plainBank->dataOffset, 2 * GatheringFrameWriter::gatherBytes);
    for (const char* section : {"frame.idx", "frame.dat"}) {
        SCOPED_TRACE(section);
        const uint32_t n = std::string(section) == "frame.idx" ? sizes().frameIndex : sizes().frameData;
        const uint8_t* p = plainImage.sectionBytes(section);
        const uint8_t* g = gatheredImage.sectionBytes(section);
        EXPECT_EQ(std::vector<uint8_t>(p, p + n), std::vector<uint8_t>(g, g + n));
    }
    EXPECT_EQ(gatheredBank->type, plainBank->type);
    EXPECT_EQ(gatheredBank->begin, plainBank->begin);
    EXPECT_EQ(gatheredBank->end, plainBank->end);
    EXPECT_EQ(gatheredBank->lastIndexOffset, plainBank->lastIndexOffset);
    EXPECT_EQ(gatheredBank->dataOffset, plainBank->dataOffset);
    EXPECT_EQ(gatheredBank->channelMask, plainBank->channelMask);
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(b[i].frame.dataPosition, a[i].frame.dataPosition) << i;
}

// Every host transfer of a run failing in turn, then going short: the run fails, never reports the frames
// written, and the bank is marked damaged.
TEST(GatheringFrameWriter, ATransferThatFailsOrGoesShortFailsTheWriteOrTheFlush) {
    int faults = 0;
    for (bool shorten : {false, true}) {
        for (long k = 0, more = 1; more; ++k) {
            SCOPED_TRACE(std::to_string(k) + (shorten ? " short" : ""));
            // Sectors of 64 KiB: a gathered buffer goes out in a few transfers.
            MemoryImage img(sizes(), 64 * 1024);
            img.host().logCalls = false;
            img.host().shorten = shorten;
            img.host().failAfter(k);
            // Past one gathered buffer: a buffer sent while writing and the last one at the flush.
            std::vector<OwnedFrame> fs = frames();
            fs.resize(300);
            Bank* bank = nullptr;
            GatheringFrameWriter w;
            const bool ok = writeAll(w, img, bank, fs);
            more = img.host().faultMet();
            if (!more) {
                EXPECT_TRUE(ok);
                break;
            }
            ++faults;
            EXPECT_FALSE(ok);
            if (bank->type != Bank::FREE) {
                EXPECT_NE(bank->flags & Bank::DAMAGE_MASK, 0);
            }
            ASSERT_LT(k, 10000);
        }
    }
    EXPECT_GT(faults, 2);
}

} // namespace
