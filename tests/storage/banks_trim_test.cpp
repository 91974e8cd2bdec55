// Freeing and cutting banks and storages at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/banks/BankTrimming.h"
#include "storage/banks/FrameReaderForPreEvent.h"
#include "storage/banks/FrameWriter.h"
#include "storage/banks/PreEventSegment.h"
#include "storage/banks/StorageTrimming.h"
#include "testkit/MemoryImage.h"
#include "testkit/TestFiles.h"
#include "testkit/TestRecords.h"

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

Bank* writeFrames(MemoryImage& img, Partition* part, const std::vector<uint32_t>& seconds, uint8_t type = 5) {
    Bank* bank = img.storage().takeBank();
    // Frame banks share the frame sections: each gets a region of its own, found by its bank number.
    bank->firstIndexOffset = bank->lastIndexOffset = 4096u * bank->number();
    bank->dataOffset = 65536u * bank->number();
    FrameWriterForTimeLapse w;
    w.initWithType(type);
    EXPECT_TRUE(w.hangOnPartition(part, bank));
    for (size_t i = 0; i < seconds.size(); ++i) {
        OwnedFrame f = makeFrame(0, 1, spotAt(seconds[i]), 40, uint32_t(i));
        EXPECT_TRUE(w.writeFrame(f.frame));
    }
    EXPECT_TRUE(w.flush(true));
    w.hangOff();
    return bank;
}

} // namespace

TEST(BankTrim, CutsKeepTheFramesOnTheKeptSide) {
    struct Case {
        bool after;
        uint32_t spot;
        bool freed;
        uint32_t first, last; // index offsets kept
        uint32_t begin, end;  // seconds
    };
    const Case cases[] = {
        {false, 15, false, 32, 96, 20, 30},
        {false, 20, false, 32, 96, 20, 30},
        {false, 5, false, 0, 96, 10, 30},
        {false, 31, true, 0, 0, 0, 0},
        // After: the cut lies at the first frame at or after the spot, so a frame at the spot goes too; the
        // bank ends at the last frame it keeps.
        {true, 25, false, 0, 64, 10, 20},
        {true, 20, false, 0, 32, 10, 10},
        {true, 21, false, 0, 64, 10, 20},
        {true, 30, false, 0, 64, 10, 20},
        {true, 35, false, 0, 96, 10, 30},
        {true, 10, true, 0, 0, 0, 0},
        {true, 9, true, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        MemoryImage img;
        Bank* bank = writeFrames(img, img.storage().newPartition(), {10, 20, 30});
        ASSERT_TRUE(c.after ? trimBankAfter(*bank, spotAt(c.spot)) : trimBankBefore(*bank, spotAt(c.spot)));
        const std::string what = std::string(c.after ? "after " : "before ") + std::to_string(c.spot);
        if (c.freed) {
            EXPECT_EQ(bank->type, Bank::FREE) << what;
            continue;
        }
        const uint32_t region = 4096u * bank->number();
        EXPECT_EQ(bank->firstIndexOffset - region, c.first) << what;
        EXPECT_EQ(bank->lastIndexOffset - region, c.last) << what;
        EXPECT_EQ(bank->begin, spotAt(c.begin)) << what;
        EXPECT_EQ(bank->end, spotAt(c.end)) << what;
    }
}

// Cutting after a spot twice keeps what the first cut kept, and the two cuts at one spot split the frames
// between them without a frame on both sides.
TEST(BankTrim, CutsAtOneSpotSplitTheFramesAndRepeatWithoutLoss) {
    MemoryImage img;
    Bank* bank = writeFrames(img, img.storage().newPartition(), {10, 20, 30, 40});
    ASSERT_TRUE(trimBankAfter(*bank, spotAt(25)));
    ASSERT_TRUE(trimBankAfter(*bank, spotAt(25)));
    EXPECT_NE(bank->type, Bank::FREE);
    EXPECT_EQ(bank->lastIndexOffset - 4096u * bank->number(), 64u);
    EXPECT_EQ(bank->end, spotAt(20));

    MemoryImage other;
    Bank* front = writeFrames(other, other.storage().newPartition(), {10, 20, 30, 40});
    ASSERT_TRUE(trimBankBefore(*front, spotAt(30)));
    MemoryImage third;
    Bank* back = writeFrames(third, third.storage().newPartition(), {10, 20, 30, 40});
    ASSERT_TRUE(trimBankAfter(*back, spotAt(30)));
    EXPECT_EQ(front->begin, spotAt(30));
    EXPECT_EQ(back->end, spotAt(20));
    EXPECT_EQ(front->firstIndexOffset - 4096u * front->number(),
              back->lastIndexOffset - 4096u * back->number());
}

TEST(BankTrim, PreEventCutBeforeRewritesTheSegmentTable) {
    MemoryImage img;
    Bank* bank = writeFrames(img, img.storage().newPartition(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                             BankType::PRE_EVENT + 1);
    const uint32_t base = 4096u * bank->number();
    const PreEventSegment segs[] = {
        {base + 0, base + 64}, {base + 160, base + 192}, {base + 320, base + 352}};
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(segs[i].write(bank, i));
    bank->segmentCount = 3;
    // 10:00:07 is entry 6 (offset 192), the second frame of the second segment.
    ASSERT_TRUE(trimBankBefore(*bank, spotAt(7)));
    EXPECT_EQ(bank->segmentCount, 2);
    const uint32_t region = 4096u * bank->number();
    EXPECT_EQ(bank->firstIndexOffset, region + 192u);
    EXPECT_EQ(bank->begin, spotAt(7));
    uint32_t table[4];
    std::memcpy(table, img.sectionBytes("info" + std::to_string(bank->number())) + 128, sizeof table);
    EXPECT_EQ(table[0], base + 192u);
    EXPECT_EQ(table[1], base + 192u);
    EXPECT_EQ(table[2], base + 320u);
    EXPECT_EQ(table[3], base + 352u);
    FrameReaderForPreEvent r;
    ASSERT_TRUE(r.hangOn(bank, true));
    EXPECT_EQ(r.frameCount(), 3u);
    // Cutting after never changes a pre-event bank.
    r.hangOff();
    ASSERT_TRUE(trimBankAfter(*bank, spotAt(8)));
    EXPECT_EQ(bank->segmentCount, 2);
    EXPECT_EQ(bank->lastIndexOffset, base + 12u * 32);
}

TEST(StorageTrim, PartitionsOutsideTheTimeAreFreedAndTheSpanningOneIsCut) {
    struct Case {
        bool after;
        uint32_t spot;
        size_t partitionsLeft;
        uint32_t freedBanks;
    };
    // Partition A holds frames at 10..30, partition B at 100..130.
    const Case cases[] = {
        {false, 5, 2, 0},   // before everything: nothing changes
        {false, 200, 0, 2}, // after everything: all freed
        {false, 50, 1, 1},  // A goes, B stays whole
        {false, 115, 1, 1}, // A goes, B is cut
        {true, 5, 0, 2},    {true, 200, 2, 0}, {true, 25, 1, 1},
    };
    for (const Case& c : cases) {
        MemoryImage img;
        MemoryStorage& st = img.storage();
        Partition* a = st.newPartition();
        writeFrames(img, a, {10, 20, 30});
        Partition* b = st.newPartition();
        Bank* bBank = writeFrames(img, b, {100, 110, 120, 130});
        ASSERT_EQ(st.partitions().count(), 2u);
        const uint32_t freeBefore = st.freeCount();
        const Spot spot = spotAt(c.spot);
        ASSERT_TRUE(c.after ? trimStorageAfter(st, spot, true) : trimStorageBefore(st, spot, true));
        const std::string what = std::string(c.after ? "after " : "before ") + std::to_string(c.spot);
        EXPECT_EQ(st.partitions().count(), c.partitionsLeft) << what;
        EXPECT_EQ(st.freeCount() - freeBefore, c.freedBanks) << what;
        if (!c.after && c.spot == 115) {
            EXPECT_EQ(bBank->begin, spotAt(120));
            EXPECT_EQ(bBank->firstIndexOffset, 4096u * bBank->number() + 64u);
        }
        if (c.after && c.spot == 25) {
            EXPECT_EQ(st.partitions().head(), a);
        }
    }
}
