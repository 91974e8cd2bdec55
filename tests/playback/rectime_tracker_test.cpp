// The recorded-time tracker over hour records written into rec-time banks: cells of a month, a day and an
// hour across day and month ends and bank and partition boundaries, in both directions, positioning on
// units with and without records, the frame begins that prune the marks (per storage format), and the ends
// of the group.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "playback/RecTimeTracker.h"
#include "storage/records/BankType.h"
#include "testkit/playback/PlaybackImage.h"

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

PackedTime at(int month, int day, int hour, int minute = 0) {
    return PackedTime(2012, month, day, hour, minute, 0);
}

// A cell as text: its start and each camera's kinds.
std::string text(const RecTime& c) {
    std::ostringstream o;
    o << c.spot.time.year() << '-' << c.spot.time.month() << '-' << c.spot.time.day() << ' '
      << c.spot.time.hour();
    for (unsigned n = 0; n < maxCameras; ++n)
        if (c.channelKinds[n] != 0)
            o << " c" << n << '=' << int(c.channelKinds[n]);
    return o.str();
}

std::string textOrNull(const RecTime* c) {
    return c ? text(*c) : "null";
}

// The expected cells of a unit, grouped straight from the hour list by calendar fields.
std::vector<std::string> expectedCells(const std::vector<HourSpec>& hours, int unit) {
    std::map<std::tuple<int, int, int, int>, std::map<int, int>> cells;
    for (const HourSpec& h : hours) {
        const auto key =
            std::make_tuple(h.hour.month(), unit >= 1 ? h.hour.day() : 1, unit >= 2 ? h.hour.hour() : 0, 0);
        auto& kinds = cells[key];
        for (auto [c, k] : h.kinds)
            kinds[c] |= k;
    }
    std::vector<std::string> out;
    for (const auto& [key, kinds] : cells) {
        std::ostringstream o;
        o << 2012 << '-' << std::get<0>(key) << '-' << std::get<1>(key) << ' ' << std::get<2>(key);
        for (auto [c, k] : kinds)
            if (k != 0)
                o << " c" << c << '=' << k;
        out.push_back(o.str());
    }
    return out;
}

std::vector<std::string> walk(RecTimeTracker& t, bool forward) {
    std::vector<std::string> out;
    for (const RecTime* c = forward ? t.first() : t.last(); c != nullptr && out.size() < 100;
         c = forward ? t.next() : t.previous())
        out.push_back(text(*c));
    return out;
}

// Hours over two days, a month end, in three banks: two in partition 0 (with the frames, from 05-08
// 10:00 on) and one in partition 1. The month of May runs over all three banks' boundaries.
const std::vector<HourSpec> bank1{
    {at(5, 8, 10), {{0, RecKind::TIME_LAPSE}}},
    {at(5, 8, 11), {{1, RecKind::EVENT}}},
    {at(5, 8, 23), {{2, RecKind::TIME_LAPSE}}}, // the day ends inside this bank ...
};
const std::vector<HourSpec> bank2{
    {at(5, 9, 0), {{2, RecKind::EVENT}, {5, RecKind::PANIC}}}, // ... and the next begins in another
    {at(5, 31, 23), {{3, RecKind::PRE_EVENT}}},
};
const std::vector<HourSpec> bank3{
    {at(6, 1, 0), {{0, RecKind::TIME_LAPSE}}},
    {at(6, 1, 5), {{4, RecKind::TIME_LAPSE}, {0, RecKind::EVENT}}},
};

std::vector<HourSpec> allHours() {
    std::vector<HourSpec> all = bank1;
    all.insert(all.end(), bank2.begin(), bank2.end());
    all.insert(all.end(), bank3.begin(), bank3.end());
    return all;
}

struct Layout {
    PlaybackImage img;
    Layout() {
        img.addFrames(0, BankType::TIME_LAPSE, {{0, 0}, {0, 60}});
        img.addRecordedHours(0, bank1);
        img.addRecordedHours(0, bank2);
        img.addRecordedHours(1, bank3);
    }
};

} // namespace

TEST(RecTimeTracker, CellsOfEveryUnitBothWays) {
    Layout l;
    const std::vector<HourSpec> hours = allHours();
    for (int unit : {0, 1, 2}) {
        RecTimeTracker t;
        t.attach(&l.img.group(), unit == 1);
        t.setUnit(uint8_t(unit));
        ASSERT_NE(t.open(true), nullptr) << unit;
        const std::vector<std::string> want = expectedCells(hours, unit);
        EXPECT_EQ(walk(t, true), want) << "unit " << unit;
        std::vector<std::string> back(want.rbegin(), want.rend());
        EXPECT_EQ(walk(t, false), back) << "unit " << unit;
        // Turning round: from the second cell back to the first and on again.
        ASSERT_NE(t.first(), nullptr);
        ASSERT_NE(t.next(), nullptr);
        EXPECT_EQ(textOrNull(t.previous()), want[0]) << unit;
        EXPECT_EQ(textOrNull(t.next()), want[1]) << unit;
        // At the end the walk stops and stays.
        ASSERT_NE(t.last(), nullptr);
        EXPECT_EQ(t.next(), nullptr) << unit;
        EXPECT_EQ(textOrNull(t.previous()), want[want.size() - 2]) << unit;
    }
}

TEST(RecTimeTracker, MoveToUnitsWithAndWithoutRecords) {
    struct Case {
        int unit;
        PackedTime spot;
        bool forward;
        const char* found; // the cell returned, or "null"
        const char* standsOn;
    };
    const char* may8 = "2012-5-8 0 c0=1 c1=2 c2=1";
    const char* may9 = "2012-5-9 0 c2=2 c5=8";
    const char* may31 = "2012-5-31 0 c3=4";
    const char* june1 = "2012-6-1 0 c0=3 c4=1";
    const char* may = "2012-5-1 0 c0=1 c1=2 c2=3 c3=4 c5=8";
    const Case cases[] = {
        {1, at(5, 8, 15, 30), true, may8, may8},
        {1, at(5, 8, 15, 30), false, may8, may8},
        {1, at(5, 9, 0, 10), false, may9, may9},
        {1, at(5, 20, 12), true, "null", may31}, // no records that day: the next recorded day
        {1, at(5, 20, 12), false, "null", may9}, // backward: the last recorded day before it
        {1, at(5, 1, 0), true, "null", may8},    // before everything
        {1, at(5, 1, 0), false, "null", may8},
        {1, at(7, 1, 0), true, "null", june1}, // after everything
        {1, at(7, 1, 0), false, "null", june1},
        {1, at(6, 1, 3), false, june1, june1}, // in another partition
        {0, at(5, 15, 0), false, may, may},    // the month spans every bank of May
        {0, at(5, 15, 0), true, may, may},
        {0, at(6, 30, 23), false, "2012-6-1 0 c0=3 c4=1", "2012-6-1 0 c0=3 c4=1"},
        {0, at(4, 30, 23), false, "null", may},
        {2, at(5, 8, 10, 30), true, "2012-5-8 10 c0=1", "2012-5-8 10 c0=1"},
        {2, at(5, 8, 12, 30), true, "null", "2012-5-8 23 c2=1"},
        {2, at(5, 8, 12, 30), false, "null", "2012-5-8 11 c1=2"},
        {2, at(5, 9, 0, 59), false, "2012-5-9 0 c2=2 c5=8", "2012-5-9 0 c2=2 c5=8"},
    };
    Layout l;
    RecTimeTracker t;
    t.attach(&l.img.group(), false);
    for (const Case& c : cases) {
        t.setUnit(uint8_t(c.unit));
        ASSERT_NE(t.open(true), nullptr);
        const std::string what = std::to_string(c.unit) + " " + std::to_string(c.spot.month()) + "-" +
                                 std::to_string(c.spot.day()) + " " + std::to_string(c.spot.hour()) +
                                 (c.forward ? " fwd" : " bwd");
        EXPECT_EQ(textOrNull(t.moveTo(Spot(1, c.spot, 0), c.forward)), c.found) << what;
        EXPECT_EQ(textOrNull(t.current()), c.standsOn) << what;
        t.close();
    }
}

TEST(RecTimeTracker, FrameBeginsFollowTheStorageFormat) {
    // Time-lapse frames from 10:00, event frames from 11:30, camera 2's pre-event frames from 10:45, none of
    // camera 5's. Format 1 keeps the frames of each kind in banks of their own; any other format keeps them
    // all in the time-lapse banks.
    const std::vector<HourSpec> hours{
        {at(5, 8, 10),
         {{0, RecKind::TIME_LAPSE}, {1, RecKind::EVENT}, {2, RecKind::PRE_EVENT}, {5, RecKind::PRE_EVENT}}},
        {at(5, 8, 11), {{1, RecKind::EVENT}, {5, RecKind::PRE_EVENT}}},
    };
    struct Case {
        uint8_t formatKind;
        std::vector<std::string> cells;
        int eventBegin, cameraBegin; // seconds after 10:00 of the event and camera 2 slots, -1 invalid
        int camera5Begin;
    };
    const Case cases[] = {
        {3, {"2012-5-8 10 c0=1 c1=2 c2=4 c5=4", "2012-5-8 11 c1=2 c5=4"}, 0, 0, 0},
        {0, {"2012-5-8 10 c0=1 c1=2 c2=4 c5=4", "2012-5-8 11 c1=2 c5=4"}, 0, 0, 0},
        {1, {"2012-5-8 10 c0=1 c2=4", "2012-5-8 11 c1=2"}, 5400, 2700, -1},
    };
    for (const Case& c : cases) {
        PlaybackImage img;
        img.image().storage().setFormatKind(c.formatKind);
        img.addFrames(0, BankType::TIME_LAPSE, {{0, 0}, {0, 6000}});
        img.addFrames(0, BankType::EVENT, {{1, 5400}, {1, 6000}});
        img.addFrames(0, BankType::PRE_EVENT + 2, {{2, 2700}, {2, 6000}});
        img.addRecordedHours(0, hours);
        RecTimeTracker t;
        t.attach(&img.group(), false);
        ASSERT_NE(t.open(true), nullptr);
        EXPECT_EQ(walk(t, true), c.cells) << int(c.formatKind);
        const RecTimeChainTracker& chain = t.chain();
        auto seconds = [](const Spot& s) {
            return s.isValid() ? int(s.time.hour() - 10) * 3600 + s.time.minute() * 60 + s.time.second() : -1;
        };
        EXPECT_EQ(seconds(chain.earliest(0)), 0);
        EXPECT_EQ(seconds(chain.earliest(BankType::EVENT - 5)), c.eventBegin) << int(c.formatKind);
        EXPECT_EQ(seconds(chain.earliest(BankType::PRE_EVENT + 2 - 5)), c.cameraBegin) << int(c.formatKind);
        EXPECT_EQ(seconds(chain.earliest(BankType::PRE_EVENT + 5 - 5)), c.camera5Begin) << int(c.formatKind);
        EXPECT_EQ(seconds(chain.coveredRange().begin), 0);
        EXPECT_EQ(seconds(chain.coveredRange().end), c.formatKind == 1 ? 5400 : 0);
    }
}

TEST(RecTimeTracker, GroupsWithoutFramesOrWithoutRecordsAndOwnerlessPartitions) {
    {
        // Hour records but no frames: nothing is covered, nothing is walked.
        PlaybackImage img;
        img.addRecordedHours(0, bank1);
        RecTimeTracker t;
        t.attach(&img.group(), false);
        EXPECT_EQ(t.open(true), nullptr);
        EXPECT_EQ(t.moveTo(Spot(1, at(5, 8, 10), 0), true), nullptr);
        EXPECT_EQ(t.current(), nullptr);
    }
    {
        // Frames but no hour records.
        PlaybackImage img;
        img.addFrames(0, BankType::TIME_LAPSE, {{0, 0}});
        RecTimeTracker t;
        t.attach(&img.group(), false);
        EXPECT_EQ(t.open(true), nullptr);
        EXPECT_EQ(t.last(), nullptr);
        EXPECT_EQ(t.next(), nullptr);
        EXPECT_EQ(t.previous(), nullptr);
    }
    {
        // A partition that no storage owns at the end of the group list ends the backward search at once.
        Layout l;
        StorageGroup& group = l.img.group();
        Partition* last = group.lastPartition();
        Storage* owner = last->storage();
        last->setStorage(nullptr);
        RecTimeTracker t;
        t.attach(&group, false);
        t.setUnit(RecTime::DAY);
        EXPECT_EQ(t.open(false), nullptr);
        // Forwards the walk stops before it.
        EXPECT_EQ(walk(t, true), (std::vector<std::string>{"2012-5-8 0 c0=1 c1=2 c2=1",
                                                           "2012-5-9 0 c2=2 c5=8", "2012-5-31 0 c3=4"}));
        last->setStorage(owner);
    }
    RecTimeTracker unattached;
    EXPECT_EQ(unattached.open(true), nullptr);
    EXPECT_EQ(unattached.next(), nullptr);
    EXPECT_EQ(unattached.current(), nullptr);
}

TEST(RecTimeTracker, HoursBeforeTheFramesAreNotWalked) {
    // The frames now begin at 10:20: the bank of 08:00 and 09:00 lies wholly before them and is not
    // entered in either direction; the hour of 10:00 stays (frames remain in it).
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {{0, 1200}, {0, 3600}});
    img.addRecordedHours(
        0, {{at(5, 8, 8), {{0, RecKind::TIME_LAPSE}}}, {at(5, 8, 9), {{0, RecKind::TIME_LAPSE}}}});
    img.addRecordedHours(
        0, {{at(5, 8, 10), {{0, RecKind::TIME_LAPSE}}}, {at(5, 8, 11), {{1, RecKind::TIME_LAPSE}}}});
    RecTimeTracker t;
    t.attach(&img.group(), false);
    ASSERT_NE(t.open(true), nullptr);
    const std::vector<std::string> want{"2012-5-8 10 c0=1", "2012-5-8 11 c1=1"};
    EXPECT_EQ(walk(t, true), want);
    EXPECT_EQ(walk(t, false), (std::vector<std::string>{want[1], want[0]}));
    EXPECT_EQ(textOrNull(t.moveTo(Spot(1, at(5, 8, 9), 0), true)), "null");
    EXPECT_EQ(textOrNull(t.current()), want[0]);
    t.setUnit(RecTime::DAY);
    EXPECT_EQ(textOrNull(t.last()), "2012-5-8 0 c0=1 c1=1");
    EXPECT_EQ(t.previous(), nullptr);
}

TEST(RecTimeTracker, BackwardToADayWhoseLastHoursCannotBeRead) {
    // Bank Y holds 23:00 of 05-08, which cannot be read, and 00:00 of 05-09; bank X before it holds 10:00
    // of 05-08. Backward to 05-08 the search lands on 05-09 00:00 and must step back past the unreadable
    // hour into bank X, not give up on the day.
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {{0, 0}});
    img.addRecordedHours(0, {{at(5, 8, 10), {{0, RecKind::TIME_LAPSE}}}});
    Bank* y = img.addRecordedHours(
        0, {{at(5, 8, 23), {{1, RecKind::TIME_LAPSE}}}, {at(5, 9, 0), {{2, RecKind::EVENT}}}});
    ASSERT_NE(y, nullptr);
    std::memset(img.image().sectionBytes("recTime.idx#" + std::to_string(y->number())), 0xFF, 4);
    RecTimeTracker t;
    t.attach(&img.group(), false);
    t.setUnit(RecTime::DAY);
    ASSERT_NE(t.open(true), nullptr);
    EXPECT_EQ(textOrNull(t.moveTo(Spot(1, at(5, 8, 12), 0), false)), "2012-5-8 0 c0=1");
    EXPECT_EQ(textOrNull(t.next()), "2012-5-9 0 c2=2");
}

TEST(RecTimeTracker, MoveToInADamagedBank) {
    // A bank marked damaged is not searched: moveTo must still end on the unit asked, from either side.
    struct Case {
        PackedTime spot;
        bool forward;
        const char* found;
        const char* standsOn;
    };
    const char* may8 = "2012-5-8 0 c0=1";
    const char* may9 = "2012-5-9 0 c1=1";
    const char* may10 = "2012-5-10 0 c2=1";
    const Case cases[] = {
        {at(5, 9, 12), true, may9, may9},     {at(5, 9, 12), false, may9, may9},
        {at(5, 10, 1), true, may10, may10},   {at(5, 8, 1), false, may8, may8},
        {at(5, 11, 0), false, "null", may10}, {at(5, 9, 12), true, may9, may9},
    };
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {{0, 0}});
    Bank* bank = img.addRecordedHours(0, {{at(5, 8, 10), {{0, RecKind::TIME_LAPSE}}},
                                          {at(5, 8, 20), {{0, RecKind::TIME_LAPSE}}},
                                          {at(5, 9, 3), {{1, RecKind::TIME_LAPSE}}},
                                          {at(5, 9, 4), {{1, RecKind::TIME_LAPSE}}},
                                          {at(5, 10, 0), {{2, RecKind::TIME_LAPSE}}},
                                          {at(5, 10, 9), {{2, RecKind::TIME_LAPSE}}}});
    ASSERT_NE(bank, nullptr);
    bank->flags |= Bank::INDEX_DAMAGED;
    RecTimeTracker t;
    t.attach(&img.group(), false);
    t.setUnit(RecTime::DAY);
    ASSERT_NE(t.open(false), nullptr);
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.spot.day()) + (c.forward ? " fwd" : " bwd");
        EXPECT_EQ(textOrNull(t.moveTo(Spot(1, c.spot, 0), c.forward)), c.found) << what;
        EXPECT_EQ(textOrNull(t.current()), c.standsOn) << what;
    }
}
