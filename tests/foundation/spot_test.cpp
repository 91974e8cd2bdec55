/*
 * Checks how spots, made of a generation, a packed time and a tick, are ordered, stepped forward
 * and stored, and how a range between two spots treats its bounds. The order carries the rest: a
 * default spot sorts last, and used as a bound it leaves that side of the range open. Several
 * tests run a table of rows through one loop and share the constants t0, t1 and early.
 */
#include "foundation/MemoryStream.h"
#include "foundation/Spot.h"
#include "foundation/TimeRange.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using Vorel::MemoryStream;
using Vorel::PackedTime;
using Vorel::Spot;
using Vorel::TimeRange;

namespace {

const PackedTime t0(2012, 5, 8, 9, 5, 3);
const PackedTime t1(2012, 5, 8, 9, 5, 4);
const PackedTime early(1971, 1, 1, 0, 0, 0);

class UtcZone : public ::testing::Test {
protected:
    void SetUp() override {
        // tzset() makes the C library take up the new TZ value, so it has to come second. With UTC
        // fixed, gaps counted in seconds do not depend on the machine's zone or daylight saving.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

} // namespace

TEST(Spot, DefaultIsInvalidAndSortsLast) {
    const Spot none;
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.generation, Spot::invalidGeneration);
    EXPECT_EQ(none.time.value(), PackedTime::invalidValue);
    EXPECT_EQ(none.tick, 0u);
    // An invalid time alone sorts low, as the order table below shows, so it is the generation
    // that puts a default spot last. To beat 0xFFFFFFFE it has to be 0xFFFFFFFF.
    EXPECT_GT(none, Spot(0xFFFFFFFEu, PackedTime(2033, 12, 31, 23, 59, 59), Spot::lastTick));
    EXPECT_TRUE(Spot(1, t0, 0xFFFFFFFFu).isValid()); // the tick is never checked
    EXPECT_FALSE(Spot(1, PackedTime(), 0).isValid());
}

TEST(Spot, OrderIsGenerationThenTimeThenTick) {
    // Each row: a < b.
    struct Case {
        Spot a, b;
    };
    const Case cases[] = {
        {Spot(1, t0, 5), Spot(1, t0, 6)},
        {Spot(1, t0, 6), Spot(2, early, 0)},                   // generation decides before time
        {Spot(1, t0, 0xFFFFFFFF), Spot(1, t1, 0)},             // time decides before tick, ticks unsigned
        {Spot(0x7FFFFFFF, t0, 0), Spot(0x80000000, early, 0)}, // unsigned generation
        {Spot(1, PackedTime(), 0), Spot(1, early, 0)},         // the plain invalid time sorts before 1971
        {Spot(5, t0, 0), Spot()},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.a < c.b);
        EXPECT_TRUE(c.a <= c.b);
        EXPECT_TRUE(c.b > c.a);
        EXPECT_TRUE(c.b >= c.a);
        EXPECT_FALSE(c.a == c.b);
        EXPECT_FALSE(c.b < c.a);
    }
    Spot a(3, t0, 7), b = a;
    EXPECT_TRUE(a == b && a <= b && a >= b && !(a < b));
    // invalidate() takes away validity without clearing the spot: the tick of 7 and the year 2012
    // can still be read.
    b.invalidate();
    EXPECT_EQ(b.tick, 7u);
    EXPECT_EQ(b.time.year(), 2012);
    EXPECT_FALSE(b.isValid());
}

TEST_F(UtcZone, SameHourAndDayWindows) {
    struct Case {
        Spot a, b;
        // sameHour goes by the clock hour, so 10:59:59 and 11:00:00 differ though one second
        // apart. The other two windows go by elapsed time and want b no earlier than a: 31 January
        // 09:00 to 1 February 10:00 is the next calendar day, yet 25 hours is too long.
        bool sameHour, nextHour, nextDay;
    };
    const PackedTime ten(2012, 3, 4, 10, 0, 0), tenLate(2012, 3, 4, 10, 59, 59), eleven(2012, 3, 4, 11, 0, 0);
    const PackedTime jan31late(2012, 1, 31, 23, 0, 0), feb1(2012, 2, 1, 10, 0, 0),
        jan31early(2012, 1, 31, 9, 0, 0);
    const Case cases[] = {
        {Spot(1, ten, 0), Spot(1, tenLate, 0), true, true, true},
        {Spot(1, tenLate, 0), Spot(1, eleven, 0), false, true, true},
        {Spot(1, ten, 0), Spot(2, ten, 0), false, false, false},         // generations differ
        {Spot(1, jan31late, 0), Spot(1, feb1, 0), false, false, true},   // 39,600 s apart
        {Spot(1, jan31early, 0), Spot(1, feb1, 0), false, false, false}, // 90,000 s apart
        {Spot(1, feb1, 0), Spot(1, jan31late, 0), false, false, false},  // earlier other
        {Spot(1, PackedTime(2012, 3, 4, 23, 30, 0), 0), Spot(1, PackedTime(2012, 3, 5, 0, 10, 0), 0), false,
         true, true}, // across midnight within 3,600 s
        {Spot(1, PackedTime(), 0), Spot(1, PackedTime(), 0), false, false, false},
        {Spot(1, early, 0), Spot(1, PackedTime(), 0), false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.isSameHour(c.b), c.sameHour) << std::hex << c.a.time.value() << " " << c.b.time.value();
        EXPECT_EQ(c.a.isSameOrNextHour(c.b), c.nextHour)
            << std::hex << c.a.time.value() << " " << c.b.time.value();
        EXPECT_EQ(c.a.isSameOrNextDay(c.b), c.nextDay)
            << std::hex << c.a.time.value() << " " << c.b.time.value();
    }
}

TEST(Spot, NextMonthDayHour) {
    // Runs over days 1, 6, 11 and so on to 31, so both ends of December must lead to 1 January
    // 2013. The generation stays 4, while the time of day and the tick return to 0.
    for (int day = 1; day <= 31; day += 5) {
        const Spot s(4, PackedTime(2012, 12, day, 13, 14, 15), 99);
        const Spot next = s.startOfNextMonth();
        EXPECT_EQ(next, Spot(4, PackedTime(2013, 1, 1, 0, 0, 0), 0));
    }
    EXPECT_EQ(Spot(4, PackedTime(2012, 2, 29, 1, 0, 0), 3).startOfNextMonth(),
              Spot(4, PackedTime(2012, 3, 1, 0, 0, 0), 0));
    // Unlike startOfNextMonth(), nextDay() and nextHour() keep the smaller time fields, but the
    // tick still returns to 0.
    EXPECT_EQ(Spot(4, PackedTime(2012, 2, 29, 1, 2, 3), 3).nextDay(),
              Spot(4, PackedTime(2012, 3, 1, 1, 2, 3), 0));
    EXPECT_EQ(Spot(4, PackedTime(2012, 12, 31, 23, 2, 3), 3).nextHour(),
              Spot(4, PackedTime(2013, 1, 1, 0, 2, 3), 0));

    // Past the last representable time the bound must still sort after everything valid.
    const Spot last(4, PackedTime(2033, 12, 31, 23, 0, 0), 0);
    const Spot beyond[] = {last.startOfNextMonth(), last.nextDay(), last.nextHour(),
                           Spot(4, PackedTime(), 0).nextDay()};
    for (const Spot& b : beyond) {
        EXPECT_FALSE(b.time.isValid());
        // The default invalid time would not do as an upper bound, because it sorts before 1971.
        // This value is just as invalid but compares higher, and the kept generation still places
        // the bound below generation 5.
        EXPECT_EQ(b.time.value(), PackedTime::invalidAfterAllValue);
        EXPECT_GT(b, Spot(4, PackedTime(2033, 12, 31, 23, 59, 59), Spot::lastTick));
        EXPECT_EQ(b.generation, 4u);
    }
}

TEST(Spot, WriteAndReadTwelveLittleEndianBytes) {
    unsigned char buffer[Spot::storedSize];
    MemoryStream out(buffer, sizeof buffer);
    // The bytes within each field all differ, so a wrong byte order shows up. The generation is
    // stored first as 04 03 02 01, then the time, then the tick.
    const Spot s(0x01020304u, PackedTime(0xA9509143u), 0xDEADBEEFu);
    ASSERT_TRUE(s.write(out));
    EXPECT_EQ(out.position(), 12u);
    const unsigned char expected[12] = {0x04, 0x03, 0x02, 0x01, 0x43, 0x91,
                                        0x50, 0xA9, 0xEF, 0xBE, 0xAD, 0xDE};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(buffer[i], expected[i]) << i;

    MemoryStream in(buffer, sizeof buffer);
    Spot back;
    ASSERT_TRUE(back.read(in));
    EXPECT_EQ(back, s);

    // A buffer one byte short is refused instead of overrun.
    unsigned char shortBuffer[11];
    // Eleven bytes have room for the generation and the time but only three bytes of the tick.
    MemoryStream tooSmall(shortBuffer, sizeof shortBuffer);
    EXPECT_FALSE(s.write(tooSmall));
    MemoryStream tooSmallIn(shortBuffer, sizeof shortBuffer);
    EXPECT_FALSE(back.read(tooSmallIn));
}

TEST(TimeRange, ContainsWithOpenBounds) {
    const Spot a(1, t0, 0), b(1, t1, 0), c(2, early, 0);
    const Spot none;
    struct Case {
        TimeRange range;
        Spot spot;
        bool inside;
    };
    // Both bounds belong to the range. Spot c is from 1971 but in generation 2, so it lies after
    // the range from a to b and inside the one that starts at a and has no end. That open range
    // also takes in the default spot, which sorts last.
    const Case cases[] = {
        {TimeRange(), a, true},           {TimeRange(), none, true},
        {TimeRange(a, b), a, true},       {TimeRange(a, b), b, true},
        {TimeRange(a, b), c, false},      {TimeRange(b, c), a, false},
        {TimeRange(a, none), c, true},    {TimeRange(none, a), c, false},
        {TimeRange(none, b), a, true},    {TimeRange(a, b), Spot(1, t0, 1), true},
        {TimeRange(a, none), none, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.range.contains(c.spot), c.inside);
}

TEST(TimeRange, OverlapsWithOpenBounds) {
    const Spot s1(1, PackedTime(2012, 1, 1, 0, 0, 0), 0), s2(1, PackedTime(2012, 1, 2, 0, 0, 0), 0),
        s3(1, PackedTime(2012, 1, 3, 0, 0, 0), 0), s4(1, PackedTime(2012, 1, 4, 0, 0, 0), 0);
    const Spot none;
    struct Case {
        TimeRange a, b;
        bool overlap;
    };
    const Case cases[] = {
        {TimeRange(s1, s2), TimeRange(s3, s4), false},     {TimeRange(s1, s3), TimeRange(s2, s4), true},
        {TimeRange(s1, s2), TimeRange(s2, s3), true}, // touching
        {TimeRange(s1, s4), TimeRange(s2, s3), true},      {TimeRange(), TimeRange(s1, s2), true},
        {TimeRange(none, s1), TimeRange(s2, none), false}, {TimeRange(s3, none), TimeRange(s1, s2), false},
        {TimeRange(s2, none), TimeRange(none, s3), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.overlaps(c.b), c.overlap);
        EXPECT_EQ(c.b.overlaps(c.a), c.overlap);
    }
    TimeRange r(s1, s2);
    // Both sides become open, but the year stays in the top six bits: 2012 counted from 1970 gives
    // the 42 in the expected value. The range ended on 2 January, so s4 on 4 January is inside
    // only because of this.
    r.invalidate();
    EXPECT_EQ(
        r, TimeRange(Spot(Spot::invalidGeneration, PackedTime((42u << 26) | PackedTime::invalidLowBits), 0),
                     Spot(Spot::invalidGeneration, PackedTime((42u << 26) | PackedTime::invalidLowBits), 0)));
    EXPECT_TRUE(r.contains(s4));
}

TEST(TimeRange, OverlapsDayAndHour) {
    const Spot from(1, PackedTime(2012, 6, 10, 22, 30, 0), 0), to(1, PackedTime(2012, 6, 11, 1, 15, 0), 0);
    const TimeRange range(from, to);
    struct Case {
        PackedTime t;
        bool day, hour;
    };
    // The whole day or hour around t is compared with the range. So 22:00 matches by hour though
    // the range starts at 22:30, and 01:59 matches because the end, 01:15, falls in the same hour.
    // At 02:00 only the day still matches.
    const Case cases[] = {
        {PackedTime(2012, 6, 9, 23, 0, 0), false, false},
        {PackedTime(2012, 6, 10, 3, 0, 0), true, false},
        {PackedTime(2012, 6, 10, 22, 0, 0), true, true},
        {PackedTime(2012, 6, 11, 1, 59, 0), true, true},
        {PackedTime(2012, 6, 11, 2, 0, 0), true, false},
        {PackedTime(2012, 6, 12, 0, 0, 0), false, false},
        {PackedTime(), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(range.overlapsDay(c.t), c.day) << std::hex << c.t.value();
        EXPECT_EQ(range.overlapsHour(c.t), c.hour) << std::hex << c.t.value();
    }
    EXPECT_TRUE(TimeRange().overlapsDay(PackedTime(1999, 1, 1, 0, 0, 0)));
    EXPECT_TRUE(TimeRange(from, Spot()).overlapsDay(PackedTime(2030, 1, 1, 0, 0, 0)));
    // Bounds in different generations: taken to overlap every day.
    EXPECT_TRUE(TimeRange(from, Spot(2, PackedTime(2012, 6, 11, 0, 0, 0), 0))
                    .overlapsDay(PackedTime(2001, 1, 1, 0, 0, 0)));
}
