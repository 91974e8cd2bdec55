// The text-in rings: lines and kinds, older and newer records, wrap, and the lines chosen for a time.
#include "media/model/TextInStore.h"

#include "foundation/PackedTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorel;
using namespace Vorel::common;

namespace {

// The second argument counts seconds from 10:00:00 and is split into minutes and seconds, so
// at(100) is 10:01:40. It must stay below 3600, because the hour is fixed. The tick separates
// records that fall in the same second.
Spot at(int second, std::uint32_t tick = 0) {
    return Spot(0, PackedTime(2024, 3, 4, 10, second / 60, second % 60), tick);
}

// Owns the bytes that record.text points to. A copied Record would still point into the first
// one's string, so build it in place and keep it alive through the addFrame call.
struct Record {
    std::string text;
    TextInRecord record;
    // Bit n of the mask addresses camera n, so 0b110 means cameras 1 and 2. The flag goes into
    // carried1 and decides which lines open or close a transaction.
    Record(std::uint8_t flag, const std::vector<std::string>& lines, Spot time, std::uint32_t mask = 1,
           bool lastNul = true) {
        for (const auto& l : lines)
            text += l + std::string(1, '\0');
        // Without its final NUL the last line is ended by the record's length alone.
        if (!lastNul && !text.empty())
            text.pop_back();
        record.carried0 = 9;
        record.carried1 = flag;
        record.time = time;
        record.channelMask = mask;
        // Taken only once the text is complete, since appending or removing bytes may invalidate
        // the pointer.
        record.text = reinterpret_cast<const std::uint8_t*>(text.data());
        record.length = static_cast<std::uint32_t>(text.size());
    }
};

std::vector<std::string> many(int n, const std::string& prefix) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i)
        v.push_back(prefix + std::to_string(i));
    return v;
}

// Walks the ring from the oldest entry to one past the newest. Indexes wrap, so the loop tests for
// inequality; a less-than test would stop at once when the end lies below the start.
std::vector<int> kinds(const TextInStore& s, int camera) {
    std::vector<int> k;
    for (std::uint32_t i = s.first(camera); i != s.end(camera); i = TextInStore::advance(i, 1))
        k.push_back(s.entry(camera, i).kind);
    return k;
}

TEST(TextInStore, LineKindsAndLineScan) {
    struct Case {
        std::uint8_t flag;
        int lines;
        std::vector<int> kinds;
    };
    // Flag 0 opens a transaction, so its first line is kind 1; flag 2 closes one, so its last line
    // is kind 4; flag 1 only continues, and plain lines are kind 2. Flag 3 does both: the last
    // line becomes 6, and a single line that opens and closes is 5. Flag 9 gives the same kinds as
    // 3.
    for (const Case& c : {Case{3, 3, {1, 2, 6}}, Case{3, 1, {5}}, Case{0, 3, {1, 2, 2}},
                          Case{2, 3, {2, 2, 4}}, Case{1, 3, {2, 2, 2}}, Case{9, 2, {1, 6}}}) {
        TextInStore s;
        Record r(c.flag, many(c.lines, "L"), at(0));
        s.addFrame(r.record);
        EXPECT_EQ(kinds(s, 0), c.kinds) << "flag " << int(c.flag) << ", " << c.lines << " lines";
    }
    // The last line needs no NUL; lines are cut to 79 characters; the record's first byte is kept.
    TextInStore s;
    Record r(3, {"first", std::string(100, 'x'), "tail"}, at(0), 1, false);
    s.addFrame(r.record);
    ASSERT_EQ(s.count(0), 3u);
    EXPECT_EQ(kinds(s, 0), (std::vector<int>{1, 2, 6}));
    EXPECT_EQ(std::string(s.entry(0, 1).text), std::string(79, 'x'));
    EXPECT_EQ(std::string(s.entry(0, 2).text), "tail");
    EXPECT_EQ(s.entry(0, 0).firstByte, 9);
    // A record's length bounds the scan: a text cut inside a line ends there.
    Record cut(3, {"abcdef"}, at(1), 2);
    // Shortened after construction, so the bytes "def" and the NUL are still in memory but outside
    // the record.
    cut.record.length = 3;
    s.addFrame(cut.record);
    EXPECT_EQ(std::string(s.entry(1, 0).text), "abc");
    // No text: no entry.
    Record none(3, {}, at(2), 4);
    s.addFrame(none.record);
    EXPECT_EQ(s.count(2), 0u);
}

TEST(TextInStore, RingKeeps299) {
    TextInStore s;
    // Ticks run from 1 to 299, which leaves tick 0 free for an older record and tick 300 for a
    // newer one.
    for (int i = 0; i < 299; ++i) {
        Record r(1, {"n" + std::to_string(i)}, at(0, std::uint32_t(i + 1)));
        s.addFrame(r.record);
    }
    ASSERT_EQ(s.count(0), 299u);
    Record next(1, {"n299"}, at(0, 300));
    s.addFrame(next.record);
    EXPECT_EQ(s.count(0), 299u);
    EXPECT_EQ(std::string(s.entry(0, s.first(0)).text), "n1"); // the oldest went

    // An older record goes in front of the oldest entry. With the ring full, room is made at the
    // other end, so n299 is dropped.
    Record older(1, {"old"}, at(0, 0));
    s.addFrame(older.record);
    EXPECT_EQ(s.count(0), 299u);
    EXPECT_EQ(std::string(s.entry(0, s.first(0)).text), "old");
    // The end index is one past the newest entry, and advancing by the capacity less one is a step
    // back by one that also works across the wrap.
    const std::uint32_t newest = TextInStore::advance(s.end(0), TextInStore::kCapacity - 1);
    EXPECT_EQ(std::string(s.entry(0, newest).text), "n298"); // the newest went
}

TEST(TextInStore, RecordsOfThousandsOfLinesKeepTheirLast299) {
    for (bool older : {false, true}) {
        TextInStore s;
        Record seed(1, {"seed"}, at(30));
        s.addFrame(seed.record);
        Record huge(0, many(5000, "h"), at(older ? 10 : 50));
        s.addFrame(huge.record);
        ASSERT_EQ(s.count(0), 299u) << older;
        // 5000 lines go round the ring many times, so both indexes must still come out reduced to
        // the array's range.
        EXPECT_LT(s.first(0), TextInStore::kCapacity);
        EXPECT_LT(s.end(0), TextInStore::kCapacity);
        const std::uint32_t newest = TextInStore::advance(s.end(0), TextInStore::kCapacity - 1);
        EXPECT_EQ(std::string(s.entry(0, newest).text), "h4999") << older;
        EXPECT_EQ(std::string(s.entry(0, s.first(0)).text), "h4701") << older;
    }
}

TEST(TextInStore, RecordInsideTheRingIsAddedNowhere) {
    TextInStore s;
    Record a(1, {"a"}, at(10), 0b11);
    Record b(1, {"b"}, at(20), 0b01);
    s.addFrame(a.record);
    s.addFrame(b.record);
    // Second 15 lies between camera 0's entries at 10 and 20, so the record is neither newer nor
    // older than that ring.
    Record mid(1, {"mid"}, at(15), 0b111);
    s.addFrame(mid.record);
    EXPECT_EQ(s.count(0), 2u);
    EXPECT_EQ(s.count(1), 1u); // camera 1 would take it, but camera 0 stopped the walk
    EXPECT_EQ(s.count(2), 0u);
    // The mask leaves camera 0 out, so nothing stops the walk: camera 1 takes the record before
    // its entry at 10, and the empty camera 2 takes it as its first.
    Record early(1, {"early"}, at(5), 0b110);
    s.addFrame(early.record);
    EXPECT_EQ(std::string(s.entry(1, s.first(1)).text), "early");
    EXPECT_EQ(s.count(2), 1u);
    s.clear();
    EXPECT_EQ(s.count(0) + s.count(1) + s.count(2), 0u);
}

TEST(TextInStore, OverlayCutsTenLinesAroundTheAnchor) {
    TextInStore s;
    s.setLinesForHeight(360);
    EXPECT_EQ(s.linesShown(), 10u);
    // Push the ring past its wrap first so the range crosses the end of the array.
    for (int i = 0; i < 280; ++i) {
        // These 280 one-line records fill indexes 0 to 279. The thirty lines that follow take 280
        // to 299 and then 0 to 9.
        Record r(3, {"pre"}, at(0, std::uint32_t(i)));
        s.addFrame(r.record);
    }
    // A 30-line transaction, one line per second 100..129; the current time at line 15.
    for (int i = 0; i < 30; ++i) {
        // The first record opens the transaction, the last closes it and those between continue
        // it, so the thirty records form one unit.
        Record r(i == 0 ? 0 : (i == 29 ? 2 : 1), {"t" + std::to_string(i)}, at(100 + i));
        s.addFrame(r.record);
    }
    auto lock = s.hold();
    // The anchor is t15. Ten lines around it are t10 to t19, five before and four after, at
    // indexes 290 to 299, so the range's end wraps to 0.
    s.setCurrentTime(at(115));
    const auto r = s.rangeForOverlay(0);
    ASSERT_EQ(TextInStore::distance(r.from, r.to), 10u);
    EXPECT_EQ(std::string(s.entry(0, r.from).text), "t10");
    EXPECT_EQ(std::string(s.entry(0, TextInStore::advance(r.to, TextInStore::kCapacity - 1)).text), "t19");
    const auto w = s.rangeForWindow(0);
    EXPECT_EQ(TextInStore::distance(w.from, w.to), 30u); // no limit in the window
    EXPECT_EQ(std::string(s.entry(0, w.from).text), "t0");
    s.setLinesForHeight(361);
    EXPECT_EQ(s.linesShown(), 18u);
}

TEST(TextInStore, ClosedTransactionsLeaveAfterTheirWindow) {
    struct Case {
        int now;
        bool overlay;
        bool window;
    };
    // The transaction closes at second 100. The window still shows it one second later and the
    // overlay two seconds later; at 103 both ranges are empty.
    for (const Case c :
         {Case{100, true, true}, Case{101, true, true}, Case{102, true, false}, Case{103, false, false}}) {
        TextInStore s;
        // Flag 3 makes the three lines a complete transaction in one record, all with the same
        // time.
        Record r(3, {"SALE", "ITEM", "TOTAL"}, at(100));
        s.addFrame(r.record);
        auto lock = s.hold();
        s.setCurrentTime(at(c.now));
        EXPECT_EQ(!s.rangeForOverlay(0).empty(), c.overlay) << c.now;
        EXPECT_EQ(!s.rangeForWindow(0).empty(), c.window) << c.now;
        if (c.overlay) {
            EXPECT_EQ(TextInStore::distance(s.rangeForOverlay(0).from, s.rangeForOverlay(0).to), 3u);
        }
    }
    TextInStore s;
    Record r(3, {"later"}, at(200));
    s.addFrame(r.record);
    auto lock = s.hold();
    s.setCurrentTime(at(150)); // nothing at or before the time
    EXPECT_TRUE(s.rangeForOverlay(0).empty());
    s.setCurrentTime(Spot()); // no time: the whole ring
    EXPECT_EQ(TextInStore::distance(s.rangeForOverlay(0).from, s.rangeForOverlay(0).to), 1u);
}

TEST(TextInStore, Markers) {
    TextInStore s;
    // A new store has this marker on before any call to setMarkers.
    EXPECT_EQ(s.marker(31), 1u);
    s.setMarkers(0);
    EXPECT_EQ(s.marker(0), 0u);
    // The steps are 299, 0, 1 and 2, that is 2 + 300 - 298 with a capacity of 300.
    EXPECT_EQ(TextInStore::distance(298, 2), 4u); // across the wrap
}

} // namespace
