// The clip writer's slot and duplicate rules, and the clip reader's merge of slots by clip end, its limits
// and how it reads on past index slots that do not fit the bank.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "storage/banks/ClipReader.h"
#include "storage/banks/ClipWriter.h"
#include "testkit/MemoryImage.h"
#include "testkit/TestFiles.h"
#include "testkit/TestRecords.h"

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

ClipRecord clip(uint32_t begin, uint32_t end, uint8_t channel, uint16_t frameBank, uint8_t kind = 5) {
    ClipRecord c;
    c.range = TimeRange(spotAt(begin), spotAt(end));
    c.channel = channel;
    c.kind = kind;
    c.frameBankNumber = frameBank;
    return c;
}

struct ClipBank {
    MemoryImage img;
    Bank* bank = nullptr;
    explicit ClipBank(const SectionSizes& sizes = {}) : img(sizes) { bank = img.storage().takeBank(); }
    // Writes the clips through one writer; returns each write's result.
    std::vector<bool> write(const std::vector<ClipRecord>& clips) {
        std::vector<bool> results;
        ClipWriter w;
        Partition* part = img.storage().newPartition();
        EXPECT_TRUE(w.hangOnPartition(part, bank));
        for (const ClipRecord& c : clips)
            results.push_back(w.writeClip(c));
        EXPECT_TRUE(w.flush(true));
        w.hangOff();
        return results;
    }
};

// Frames from the start of the day on, open at the end.
const TimeRange everything(spotAt(0), Spot());
const std::array<TimeRange, maxCameras> noPreEvent{};

// (begin seconds, channel) of each clip the reader yields, walking forward (or backward) from where it
// stands.
std::vector<std::pair<uint32_t, uint8_t>> walk(ClipReader& r, bool forward) {
    std::vector<std::pair<uint32_t, uint8_t>> out;
    for (const ClipRecord* c = r.current(); c != nullptr; c = forward ? r.moveToNext() : r.moveToPrev())
        out.emplace_back(c->range.end.time.second() + 60 * c->range.end.time.minute(), c->channel);
    return out;
}

} // namespace

TEST(ClipWriterRules, FirstClipOfEveryCameraIsWrittenAndDuplicatesAreNot) {
    ClipBank cb;
    const std::vector<bool> results = cb.write({
        clip(0, 10, 0, 1),  // first clip of bank 1: a fresh slot
        clip(0, 10, 0, 1),  // the same again: held already
        clip(0, 10, 1, 1),  // same end, another channel: stored
        clip(2, 8, 2, 1),   // ends before the slot's latest end: held already
        clip(5, 20, 3, 2),  // first clip of bank 2: its own slot
        clip(12, 30, 0, 1), // later clip of bank 1
    });
    EXPECT_EQ(results, std::vector<bool>(6, true));
    Bank* bank = cb.bank;
    EXPECT_EQ(bank->type, BankType::CLIP);
    EXPECT_EQ(bank->lastIndexOffset, 2u * 64);
    EXPECT_EQ(bank->dataOffset, 2u * 1024);
    EXPECT_EQ(bank->begin, spotAt(0));

    cb.img.reopen();
    ClipReader r;
    ASSERT_TRUE(r.hangOn(bank, true, everything, everything, noPreEvent.data()));
    EXPECT_EQ(r.slotCount(), 2u);
    const std::vector<std::pair<uint32_t, uint8_t>> expected = {{10, 0}, {10, 1}, {20, 3}, {30, 0}};
    EXPECT_EQ(walk(r, true), expected);
}

TEST(ClipWriterRules, OneSlotSpanningTheDataFileTakesOneFrameBankOnly) {
    SectionSizes sizes;
    sizes.clipSegment = sizes.clipData; // as in a Reelcast image
    ClipBank cb(sizes);
    EXPECT_EQ(cb.write({clip(0, 10, 0, 1), clip(11, 20, 0, 2), clip(21, 30, 1, 1)}),
              (std::vector<bool>{true, false, true}));
}

TEST(ClipWriterRules, CapacityIsZeroWithoutSegmentsAndAtMostSixty) {
    struct Case {
        uint32_t data, segment, capacity;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{4096, 0, 0}, Case{0, 1024, 0}, Case{100 * 1024, 1024, 60},
                          Case{3 * 1024, 1024, 3}}) {
        SectionSizes sizes;
        sizes.clipData = c.data;
        sizes.clipSegment = c.segment;
        MemoryImage img(sizes);
        Bank* bank = img.storage().takeBank();
        ClipWriter w;
        ASSERT_TRUE(w.hangOnPartition(img.storage().newPartition(), bank));
        EXPECT_EQ(w.capacity(), c.capacity) << c.data << "/" << c.segment;
        EXPECT_EQ(w.writeClip(clip(0, 1, 0, 1)), c.capacity > 0);
        w.hangOff();
    }
}

TEST(ClipReaderMerge, OneSlotForwardAndBackward) {
    ClipBank cb;
    cb.write({clip(0, 10, 0, 1), clip(11, 20, 0, 1), clip(21, 30, 0, 1)});
    ClipReader r;
    ASSERT_TRUE(r.hangOn(cb.bank, true, everything, everything, noPreEvent.data()));
    EXPECT_EQ(walk(r, true), (std::vector<std::pair<uint32_t, uint8_t>>{{10, 0}, {20, 0}, {30, 0}}));
    EXPECT_EQ(r.moveToNext(), nullptr);
    ASSERT_NE(r.moveToLast(), nullptr);
    EXPECT_EQ(walk(r, false), (std::vector<std::pair<uint32_t, uint8_t>>{{30, 0}, {20, 0}, {10, 0}}));
}

TEST(ClipReaderMerge, InterleavedSlotsMergeByEndAndTurnAroundCleanly) {
    ClipBank cb;
    // Slot 0 (bank 1) ends at 10, 30, 50; slot 1 (bank 2) at 20, 30, 40. The tie at 30 goes to slot 0 first.
    cb.write({clip(0, 10, 0, 1), clip(15, 20, 1, 2), clip(25, 30, 0, 1), clip(25, 30, 1, 2),
              clip(35, 40, 1, 2), clip(45, 50, 0, 1)});
    ClipReader r;
    ASSERT_TRUE(r.hangOn(cb.bank, true, everything, everything, noPreEvent.data()));
    const std::vector<std::pair<uint32_t, uint8_t>> order = {{10, 0}, {20, 1}, {30, 0},
                                                             {30, 1}, {40, 1}, {50, 0}};
    EXPECT_EQ(walk(r, true), order);
    ASSERT_NE(r.moveToLast(), nullptr);
    const std::vector<std::pair<uint32_t, uint8_t>> reversed(order.rbegin(), order.rend());
    EXPECT_EQ(walk(r, false), reversed);

    // From every position: forward, backward, forward returns the same clip, and backward, forward, backward
    // too.
    for (size_t k = 1; k + 1 < order.size(); ++k) {
        ASSERT_NE(r.moveToFirst(), nullptr);
        for (size_t i = 0; i < k; ++i)
            ASSERT_NE(r.moveToNext(), nullptr);
        const ClipRecord* prev = r.moveToPrev();
        ASSERT_NE(prev, nullptr);
        EXPECT_EQ(prev->range.end, spotAt(order[k - 1].first)) << k;
        EXPECT_EQ(prev->channel, order[k - 1].second) << k;
        const ClipRecord* again = r.moveToNext();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->range.end, spotAt(order[k].first)) << k;
        EXPECT_EQ(again->channel, order[k].second) << k;
        const ClipRecord* next = r.moveToNext();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->channel, order[k + 1].second) << k;
        const ClipRecord* back = r.moveToPrev();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->range.end, spotAt(order[k].first)) << k;
        EXPECT_EQ(back->channel, order[k].second) << k;
    }
}

TEST(ClipReaderMerge, SlotsTakePartByTheirFramesAndAreLimitedToThem) {
    ClipBank cb;
    cb.write({clip(0, 10, 0, 1, 5), clip(20, 40, 0, 1, 5), clip(45, 50, 0, 1, 5), // time-lapse slot
              clip(0, 10, 2, 2, 6),                                               // event slot
              clip(0, 10, 3, 3, 7 + 3)}); // pre-event slot of camera 3
    struct Case {
        TimeRange timeLapse, event, pre3;
        std::vector<std::pair<uint32_t, uint8_t>> clips;
        uint32_t firstBegin; // begin of the first clip returned
    };
    const TimeRange none; // open on both sides, but its begin is not valid
    const Case cases[] = {
        // Event frames gone (no valid begin), pre-event frames only after the slot: those slots take no part.
        {TimeRange(spotAt(0), spotAt(60)),
         none,
         TimeRange(spotAt(11), spotAt(60)),
         {{10, 0}, {40, 0}, {50, 0}},
         0},
        // Time-lapse frames now begin at 30: the clip ending at 10 is dropped, the one from 20 to 40 begins
        // at 30.
        {TimeRange(spotAt(30), spotAt(60)),
         TimeRange(spotAt(0), spotAt(10)),
         TimeRange(spotAt(0), spotAt(5)),
         {{10, 2}, {10, 3}, {40, 0}, {50, 0}},
         0},
        {TimeRange(spotAt(30), spotAt(60)), none, none, {{40, 0}, {50, 0}}, 30},
    };
    for (const Case& c : cases) {
        std::array<TimeRange, maxCameras> pre{};
        for (auto& p : pre)
            p = none;
        pre[3] = c.pre3;
        ClipReader r;
        ASSERT_TRUE(r.hangOn(cb.bank, true, c.timeLapse, c.event, pre.data()));
        const ClipRecord* first = r.current();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->range.begin, spotAt(c.firstBegin));
        EXPECT_EQ(walk(r, true), c.clips);
        r.hangOff();
    }
}

TEST(ClipReaderChecks, OddSlotsAndBankOffsetsLeaveTheGoodSlotsReadable) {
    // Each case spoils one thing in a good two-slot bank (slot 0: camera 0 ending at 10 s, slot 1: camera 1
    // ending at 20 s). The reader reads on: a slot that does not fit takes no part, the others keep their
    // clips, and the bank is not marked damaged for it.
    using Clips = std::vector<std::pair<uint32_t, uint8_t>>;
    const Clips both = {{10, 0}, {20, 1}};
    struct Case {
        const char* what;
        void (*spoil)(Bank&, uint8_t* idx);
        Clips clips;
    };
    const Case cases[] = {
        {"slot count above the data segments", [](Bank& b, uint8_t*) { b.lastIndexOffset = 3 * 64; }, both},
        {"index end not a slot multiple", [](Bank& b, uint8_t*) { b.lastIndexOffset = 100; }, {{10, 0}}},
        {"data end not a segment multiple", [](Bank& b, uint8_t*) { b.dataOffset = 1500; }, both},
        {"more slots than sixty",
         [](Bank& b, uint8_t*) {
             b.lastIndexOffset = 61 * 64;
             b.dataOffset = 61 * 1024;
         },
         both},
        {"more slots than the data file holds",
         [](Bank& b, uint8_t* idx) {
             b.lastIndexOffset = 3 * 64;
             b.dataOffset = 3 * 1024;
             // A third slot that would pass every other check but owns a segment past the data file.
             std::memcpy(idx + 128, idx + 64, 64);
             const uint32_t first = 2 * 1024, next = first + 128;
             idx[128] = 2;
             std::memcpy(idx + 128 + 30, &first, 4);
             std::memcpy(idx + 128 + 34, &next, 4);
         },
         both},
        {"last channel out of range", [](Bank&, uint8_t* idx) { idx[64 + 42] = 40; }, {{10, 0}}},
        {"clip offset spacing", [](Bank&, uint8_t* idx) { idx[64 + 34] = 0x10; }, {{10, 0}}},
        {"slot number", [](Bank&, uint8_t* idx) { idx[64] = 7; }, {{10, 0}}},
        {"unused slot", [](Bank&, uint8_t* idx) { idx[2] = 0; }, {{20, 1}}},
    };
    for (const Case& c : cases) {
        SectionSizes sizes;
        if (std::string(c.what) == "more slots than the data file holds")
            sizes.clipData = 2 * 1024;
        ClipBank cb(sizes);
        cb.write({clip(0, 10, 0, 1), clip(5, 20, 1, 2)});
        c.spoil(*cb.bank, cb.img.sectionBytes("clip.idx"));
        cb.img.reopen();
        ClipReader r;
        ASSERT_TRUE(r.hangOn(cb.bank, true, everything, everything, noPreEvent.data())) << c.what;
        EXPECT_EQ(walk(r, true), c.clips) << c.what;
        EXPECT_EQ(cb.bank->flags & Bank::INDEX_DAMAGED, 0) << c.what;
        EXPECT_TRUE(r.isHungOn()) << c.what;
        r.hangOff();
    }
}

TEST(ClipReaderChecks, AnUnreadableClipComesBackMarkedWithoutAChannel) {
    ClipBank cb;
    cb.write({clip(0, 10, 0, 1), clip(11, 20, 1, 1), clip(21, 30, 2, 1)});
    cb.img.sectionBytes("clip.dat")[128 + 24] = 77; // the second clip's channel
    cb.img.reopen();
    ClipReader r;
    ASSERT_TRUE(r.hangOn(cb.bank, true, everything, everything, noPreEvent.data()));
    int bad = 0, good = 0;
    for (const ClipRecord* c = r.current(); c != nullptr; c = r.moveToNext()) {
        EXPECT_TRUE(c->channel < maxCameras || c->channel == 255);
        if (c->bad) {
            ++bad;
            EXPECT_EQ(c->channel, 255);
        } else {
            ++good;
        }
    }
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(good, 2);
    EXPECT_EQ(cb.bank->flags & Bank::DATA_DAMAGED, Bank::DATA_DAMAGED);
}
