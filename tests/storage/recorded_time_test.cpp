// The recorded-time index: truncating spots, walking and searching hour records while pruning the marks
// of frames that are gone, minute detail, and cutting the map after a time.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/banks/BankTrimming.h"
#include "storage/banks/RecTimeReader.h"
#include "storage/banks/RecTimeTrimmer.h"
#include "storage/host/PFileCursor.h"
#include "testkit/MemoryImage.h"
#include "testkit/TestFiles.h"
#include "testkit/TestRecords.h"

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

Spot at(int hour, int minute, int second = 0) {
    return Spot(1, PackedTime(2012, 5, 8, hour, minute, second), 0);
}

struct Hour {
    int hour;
    std::vector<std::pair<int, uint8_t>>
        kinds; // (channel, kind bits), present in every minute from `from` on
    int from = 0;
};

// A rec-time bank with one hour record per entry, its data records 1,968 bytes apart.
Bank* writeRecTimeBank(MemoryImage& img, const std::vector<Hour>& hours) {
    Bank* bank = img.storage().takeBank();
    PFileCursor idx, dat;
    EXPECT_TRUE(idx.open(img.storage().disk(), "recTime.idx", 10));
    EXPECT_TRUE(dat.open(img.storage().disk(), "recTime.dat", 10));
    for (size_t i = 0; i < hours.size(); ++i) {
        RecHour::Index h;
        h.init();
        h.spot = at(hours[i].hour, 0);
        h.hourDataOffset = uint32_t(i * RecHour::Index::dataRecordSize);
        for (auto [c, k] : hours[i].kinds) {
            h.channelKinds[size_t(c)] |= k;
            for (int m = hours[i].from; m < 60; ++m)
                h.minuteKinds[size_t(m)][size_t(c)] |= k;
        }
        EXPECT_TRUE(idx.seek(uint32_t(i * 48), 0));
        EXPECT_TRUE(h.writeIndexRecord(idx));
        EXPECT_TRUE(dat.seek(h.hourDataOffset, 0));
        EXPECT_TRUE(h.writeDataRecord(dat));
    }
    EXPECT_TRUE(idx.close());
    EXPECT_TRUE(dat.close());
    bank->type = BankType::REC_TIME;
    bank->firstIndexOffset = 0;
    bank->lastIndexOffset = uint32_t(48 * hours.size());
    bank->begin = at(hours.front().hour, hours.front().from);
    bank->end = at(hours.back().hour, 59, 59);
    return bank;
}

// A reader whose frame banks all begin at `begin` (covered range open).
struct Pruned {
    Spot begin;
    Spot invalid;
    RecTimeReader reader;
    explicit Pruned(const Spot& b, uint8_t onlyType = 0) : begin(b) {
        for (uint32_t t = 5; t <= 38; ++t)
            reader.setDataBegin(t, onlyType == 0 || t == onlyType ? &begin : &invalid);
    }
};

} // namespace

TEST(RecordedTime, TruncateSpotByUnit) {
    const Spot s(7, PackedTime(2012, 5, 8, 10, 37, 12), 99);
    struct Case {
        int unit;
        PackedTime want;
    };
    for (const Case& c : {Case{0, PackedTime(2012, 5, 1, 0, 0, 0)}, Case{1, PackedTime(2012, 5, 8, 0, 0, 0)},
                          Case{2, PackedTime(2012, 5, 8, 10, 0, 0)}, Case{3, s.time}}) {
        const Spot t = truncateSpot(s, c.unit);
        EXPECT_EQ(t.generation, 7u);
        EXPECT_EQ(t.time, c.want) << c.unit;
        EXPECT_EQ(t.tick, 0u);
    }
}

TEST(RecordedTime, HoursWhoseFramesAreGoneAreSkipped) {
    MemoryImage img;
    Bank* bank = writeRecTimeBank(img, {{10, {{2, RecKind::TIME_LAPSE}}},
                                        {11, {{2, RecKind::TIME_LAPSE}}},
                                        {12, {{2, RecKind::TIME_LAPSE}, {4, RecKind::EVENT}}},
                                        {13, {{2, 1}}}});
    // Time-lapse frames now begin two hours later, at 12:10; event frames are gone.
    Pruned p(at(12, 10), BankType::TIME_LAPSE);
    ASSERT_TRUE(p.reader.hangOn(bank, true));
    std::vector<int> hours;
    for (const RecHour::Index* h = p.reader.current(); h != nullptr; h = p.reader.moveToNext()) {
        hours.push_back(h->spot.time.hour());
        EXPECT_EQ(h->channelKinds[4], 0); // the event mark went with the event frames
    }
    EXPECT_EQ(hours, (std::vector<int>{12, 13}));
    // moveToPrev from 12 finds nothing that survives before it.
    ASSERT_NE(p.reader.findSpot(at(12, 30), true), nullptr);
    EXPECT_EQ(p.reader.moveToPrev(), nullptr);
    EXPECT_EQ(p.reader.current()->spot, at(12, 0));
}

TEST(RecordedTime, MinuteDetailIsPrunedToTheFramesBegin) {
    MemoryImage img;
    Bank* bank = writeRecTimeBank(img, {{10, {{0, RecKind::TIME_LAPSE | RecKind::PANIC}}}});
    Pruned p(at(10, 25), BankType::TIME_LAPSE);
    p.reader.setDataBegin(BankType::EVENT, &p.begin);
    ASSERT_TRUE(p.reader.hangOn(bank, true));
    const RecHour::Index* h = p.reader.loadHourDetail();
    ASSERT_NE(h, nullptr);
    for (int m = 0; m < 60; ++m)
        EXPECT_EQ(h->minuteKinds[size_t(m)][0], m < 25 ? 0 : (RecKind::TIME_LAPSE | RecKind::PANIC)) << m;
    EXPECT_EQ(h->channelKinds[0], RecKind::TIME_LAPSE | RecKind::PANIC);
    // With the frames beginning in the last minute nothing earlier survives, and when the minutes had the
    // mark only before the begin the hour byte loses it.
    MemoryImage img2;
    Bank* early = writeRecTimeBank(img2, {{10, {{1, RecKind::TIME_LAPSE}}, 0}});
    Pruned late(at(10, 59, 30), BankType::TIME_LAPSE);
    ASSERT_TRUE(late.reader.hangOn(early, true));
    ASSERT_NE(late.reader.loadHourDetail(), nullptr);
    EXPECT_EQ(late.reader.current()->channelKinds[1], RecKind::TIME_LAPSE); // minute 59 still has it
}

TEST(RecordedTime, SearchFindsTheHourAndRefusesDamagedBanks) {
    MemoryImage img;
    Bank* bank = writeRecTimeBank(img, {{8, {{0, 1}}}, {10, {{0, 1}}}, {11, {{0, 1}}}});
    Pruned p(at(0, 0));
    ASSERT_TRUE(p.reader.hangOn(bank, true));
    const RecHour::Index* h = p.reader.findSpot(at(10, 37), true);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->spot, at(10, 0));
    // 09:30 has no hour record: forward moves on to 10:00, backward back to 08:00; both give null.
    EXPECT_EQ(p.reader.findSpot(at(9, 30), true), nullptr);
    EXPECT_EQ(p.reader.current()->spot, at(10, 0));
    EXPECT_EQ(p.reader.findSpot(at(9, 30), false), nullptr);
    EXPECT_EQ(p.reader.current()->spot, at(8, 0));
    bank->flags = Bank::DATA_DAMAGED;
    EXPECT_EQ(p.reader.moveTo(at(10, 37), true), nullptr);
}

TEST(RecordedTime, AnInvalidHourRecordMarksDamageAndIsPassedOver) {
    MemoryImage img;
    Bank* bank = writeRecTimeBank(img, {{8, {{0, 1}}}, {9, {{0, 1}}}, {10, {{0, 1}}}});
    std::memset(img.sectionBytes("recTime.idx") + 48, 0xFF, 12); // hour 9's spot becomes invalid
    img.reopen();
    Pruned p(at(0, 0));
    ASSERT_TRUE(p.reader.hangOn(bank, true));
    std::vector<int> hours;
    for (const RecHour::Index* h = p.reader.current(); h != nullptr; h = p.reader.moveToNext())
        hours.push_back(h->spot.time.hour());
    EXPECT_EQ(hours, (std::vector<int>{8, 10}));
    EXPECT_EQ(bank->flags, Bank::INDEX_DAMAGED);
}

TEST(RecordedTime, TrimAfterKeepsTheMinutesBeforeTheSpot) {
    MemoryImage img;
    Bank* bank =
        writeRecTimeBank(img, {{9, {{0, 1}}}, {10, {{0, 1}, {3, 2}}}, {11, {{0, 1}}}, {12, {{0, 1}}}});
    ASSERT_TRUE(trimBankAfter(*bank, at(10, 37)));
    EXPECT_EQ(bank->type, BankType::REC_TIME);
    EXPECT_EQ(bank->lastIndexOffset, 2u * 48);
    EXPECT_EQ(bank->end, at(10, 37));
    EXPECT_GT(img.storage().bankRecordWrites, 0);

    // Decode the 10:00 data record straight from the host bytes.
    const uint8_t* rec = img.sectionBytes("recTime.dat") + RecHour::Index::dataRecordSize;
    for (int m = 0; m < 60; ++m) {
        EXPECT_EQ(rec[48 + 32 * m + 0], m < 37 ? 1 : 0) << m;
        EXPECT_EQ(rec[48 + 32 * m + 3], m < 37 ? 2 : 0) << m;
    }
    const uint8_t* idx = img.sectionBytes("recTime.idx") + 48;
    EXPECT_EQ(idx[12 + 0], 1);
    EXPECT_EQ(idx[12 + 3], 2);

    // A bank that begins after the spot is made free; one that ends before it is left alone.
    MemoryImage img2;
    Bank* later = writeRecTimeBank(img2, {{11, {{0, 1}}}});
    ASSERT_TRUE(trimBankAfter(*later, at(10, 37)));
    EXPECT_EQ(later->type, Bank::FREE);
    MemoryImage img3;
    Bank* earlier = writeRecTimeBank(img3, {{8, {{0, 1}}}});
    ASSERT_TRUE(trimBankAfter(*earlier, at(10, 37)));
    EXPECT_EQ(earlier->lastIndexOffset, 48u);
}
