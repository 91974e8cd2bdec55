// Where a walk that must meet every record from a spot on enters a list of banks or partitions, placed by
// their own ranges: the one before the bank where the spot lies, and the first one when the ranges are
// out of order.

#include "playback/WalkEntry.h"

#include "foundation/PackedTime.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Vorel;

namespace {

Spot second(int s, uint32_t tick = 0) {
    return Spot(1, PackedTime(2026, 3, 14, 9, 0, s), tick);
}

// Banks of seconds [b, e] each.
std::vector<TimeRange> banks(std::initializer_list<std::pair<int, int>> spans) {
    std::vector<TimeRange> out;
    for (const auto& [b, e] : spans)
        out.emplace_back(second(b), second(e));
    return out;
}

TEST(WalkEntryTest, EntersTheBankBeforeTheOneWhereTheSpotLies) {
    struct Case {
        const char* name;
        std::vector<TimeRange> ranges;
        Spot spot;
        std::size_t bank;
        std::size_t partition;
    };
    const auto four = banks({{0, 9}, {10, 19}, {20, 29}, {30, 39}});
    const Case cases[] = {
        {"before every bank", four, second(0), 0, 0},
        {"inside the first", four, second(5), 0, 0},
        {"inside the third", four, second(25), 1, 2},
        {"at the third's first record", four, second(20), 1, 1},
        {"between two banks", banks({{0, 9}, {20, 29}, {30, 39}}), second(15), 0, 0},
        {"in the gap before the last", banks({{0, 9}, {10, 19}, {30, 39}}), second(25), 1, 1},
        {"after every bank", four, second(50), 3, 3},
        {"one bank", banks({{0, 39}}), second(30), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WalkEntry::bank(c.ranges, c.spot), c.bank);
        EXPECT_EQ(WalkEntry::partition(c.ranges, c.spot), c.partition);
    }
    EXPECT_EQ(WalkEntry::partition({}, second(5)), WalkEntry::outOfOrder);
}

// Ranges that cannot place the spot: the walk enters at the first bank (and the partitions' walk at the
// first record).
TEST(WalkEntryTest, RangesOutOfOrderEnterAtTheFirst) {
    struct Case {
        const char* name;
        std::vector<TimeRange> ranges;
    };
    auto withBound = [](std::size_t i, bool begin, const Spot& s) {
        auto r = banks({{0, 9}, {10, 19}, {20, 29}, {30, 39}});
        (begin ? r[i].begin : r[i].end) = s;
        return r;
    };
    const Case cases[] = {
        {"a begin after its own end", withBound(1, true, second(45))},
        {"an end before the one before it", withBound(2, false, second(5))},
        {"a begin before the one before it", withBound(2, true, second(5))},
        {"a begin that is not valid", withBound(1, true, Spot())},
        {"an end that is not valid", withBound(3, false, Spot())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WalkEntry::reaching(c.ranges, second(35)), WalkEntry::outOfOrder);
        EXPECT_EQ(WalkEntry::bank(c.ranges, second(35)), 0u);
        EXPECT_EQ(WalkEntry::partition(c.ranges, second(35)), WalkEntry::outOfOrder);
    }
}

} // namespace
