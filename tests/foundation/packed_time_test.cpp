/*
 * Checks a 32-bit packed calendar time and its companion time span against hand-worked words, a
 * Python calendar script and the C library. The early tests pin the bit layout and the range
 * rules, the next ones the conversion to and from UTC seconds, and the later ones build
 * arithmetic, spans and local time on top of that. A packed time is a bare reading without a zone;
 * the zone matters in the time_t conversions, so those tests set TZ first through a scoped object.
 * Out-of-range dates collapse into an invalid value that converts to -1 seconds and must not come
 * back as a real date.
 */
#include "foundation/PackedTime.h"

#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <sstream>
#include <string>

using Vorel::PackedTime;
using Vorel::TimeSpan;

namespace {

// Sets TZ for the lifetime of the object and restores the previous zone afterwards.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            hadOld_ = true;
            // Copied into a string because the pointer from getenv may stop being valid once
            // setenv changes the variable.
            old_ = old;
        }
        setenv("TZ", zone, 1);
        // The C library caches the zone rules; tzset makes it read the new TZ before the next
        // conversion.
        tzset();
    }
    ~ScopedZone() {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from one that was set but empty: the destructor removes the variable in
    // the first case and writes the old text back in the second.
    bool hadOld_ = false;
    std::string old_;
};

PackedTime randomValid(std::mt19937& rng) {
    std::uniform_int_distribution<int> year(1970, 2033), month(1, 12), hour(0, 23), minsec(0, 59);
    const int y = year(rng), m = month(rng);
    // The upper bound depends on the year and month already drawn, so 29 February turns up in leap
    // years and 31 April never does.
    std::uniform_int_distribution<int> day(1, PackedTime::daysInMonth(y, m));
    return PackedTime(y, m, day(rng), hour(rng), minsec(rng), minsec(rng));
}

} // namespace

TEST(PackedTime, ReferenceEncodings) {
    struct Case {
        int y, mo, d, h, mi, s;
        std::uint32_t value;
    };
    // The year counts from 1970 and starts at bit 26, the month at bit 22, the day at 17, the hour
    // at 12, the minute at 6 and the second at 0. For the 2012 row that is 42<<26 | 5<<22 | 8<<17
    // | 9<<12 | 5<<6 | 3 = 0xA9509143. With the year on top, later readings give larger words.
    const Case cases[] = {
        {1970, 1, 1, 0, 0, 0, 0x00420000},
        {2012, 5, 8, 9, 5, 3, 0xA9509143},
        {2033, 12, 31, 23, 59, 59, 0xFF3F7EFB},
    };
    for (const auto& c : cases) {
        const PackedTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(t.value(), c.value) << c.y;
        EXPECT_TRUE(t.isValid());
        EXPECT_EQ(t.year(), c.y);
        EXPECT_EQ(t.month(), c.mo);
        EXPECT_EQ(t.day(), c.d);
        EXPECT_EQ(t.hour(), c.h);
        EXPECT_EQ(t.minute(), c.mi);
        EXPECT_EQ(t.second(), c.s);
    }
    // A default-built time is invalid, not 1970. Split by the same layout, this word has year bits
    // 0, month 13, day 0 and 25:61:61, so no real date can share it.
    EXPECT_EQ(PackedTime().value(), 0x03419F7Du);
    EXPECT_FALSE(PackedTime().isValid());
}

TEST(PackedTime, ValidityOfFields) {
    struct Case {
        int y, mo, d, h, mi, s;
        bool valid;
    };
    // Several bad values would still fit their bit fields, such as month 13 or second 63, so a
    // check on field width alone would let them through. Year 2034 needs offset 64, one more than
    // six bits hold. 2000 is a leap year because it divides by 400.
    const Case cases[] = {
        {2033, 12, 31, 23, 59, 59, true}, {2034, 1, 1, 0, 0, 0, false},  {1969, 12, 31, 23, 59, 59, false},
        {2000, 2, 29, 0, 0, 0, true},     {2001, 2, 29, 0, 0, 0, false}, {1972, 2, 29, 12, 0, 0, true},
        {2012, 4, 31, 0, 0, 0, false},    {2012, 4, 30, 0, 0, 0, true},  {2012, 0, 1, 0, 0, 0, false},
        {2012, 13, 1, 0, 0, 0, false},    {2012, -1, 1, 0, 0, 0, false}, {2012, 1, 0, 0, 0, 0, false},
        {2012, 1, -3, 0, 0, 0, false},    {2012, 1, 1, 24, 0, 0, false}, {2012, 1, 1, -1, 0, 0, false},
        {2012, 1, 1, 0, 60, 0, false},    {2012, 1, 1, 0, 0, 60, false}, {2012, 1, 1, 0, 0, 63, false},
        {2012, 100, 1, 0, 0, 0, false}, // month far outside the day table
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackedTime::isValidDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s), c.valid)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
        const PackedTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(t.isValid(), c.valid);
        // The constructor drops the year as well: the result is the one fixed word, unlike
        // invalidate(), which keeps the year bits.
        if (!c.valid) {
            EXPECT_EQ(t.value(), PackedTime::invalidValue);
        }
    }
    // Month numbers outside 1 to 12 give 0 days, so no day of such a month can pass a range check.
    EXPECT_EQ(PackedTime::daysInMonth(2012, 0), 0);
    EXPECT_EQ(PackedTime::daysInMonth(2012, 13), 0);
}

TEST(PackedTime, InvalidForEveryYearAndInvalidateKeepsYear) {
    for (std::uint32_t yearBits = 0; yearBits < 64; ++yearBits) {
        EXPECT_FALSE(PackedTime((yearBits << 26) | PackedTime::invalidLowBits).isValid());
    }
    PackedTime t(2012, 5, 8, 9, 5, 3);
    t.invalidate();
    EXPECT_FALSE(t.isValid());
    // 2012 is stored as 42, and these bits survive while the rest of the word is replaced by the
    // invalid pattern.
    EXPECT_EQ(t.value(), (42u << 26) | PackedTime::invalidLowBits);
    EXPECT_EQ(t.toUtcSeconds(), -1);
    EXPECT_GT(PackedTime::invalidAfterAll(), PackedTime(2033, 12, 31, 23, 59, 59));
    // Raw words whose fields are out of range but are not the invalid pattern are not valid either.
    for (std::uint32_t raw : {0u, 0xFFFFFFFFu, (1u << 22) | (1u << 17) | 60u}) // 1970-01-01 00:00:60
        EXPECT_FALSE(PackedTime(raw).isValid()) << std::hex << raw;
}

TEST(PackedTime, UtcSecondsMatchPythonTimegmForEveryDay) {
    // Each line of the script's output holds six date fields and the expected seconds. Reading
    // stops at the first item that does not parse, so a failed or shortened run ends the loop
    // quietly.
    std::istringstream lines(oracle::runPython("calendar_oracle.py"));
    int y, mo, d, h, mi, s;
    long long expected;
    int days = 0;
    while (lines >> y >> mo >> d >> h >> mi >> s >> expected) {
        const PackedTime t(y, mo, d, h, mi, s);
        ASSERT_TRUE(t.isValid()) << y << "-" << mo << "-" << d;
        ASSERT_EQ(t.toUtcSeconds(), expected) << y << "-" << mo << "-" << d;
        ASSERT_EQ(PackedTime::fromUtcSeconds(expected), t) << expected;
        ++days;
    }
    // Catches oracle output that is empty or cut short, which would otherwise pass with few or no
    // checks: 64 years of 365 days plus 16 leap days make 23376.
    EXPECT_EQ(days, 23376); // every day of 1970..2033
}

TEST(PackedTime, UtcRoundTripAndLibcAgreement) {
    std::mt19937 rng(12345);
    for (int i = 0; i < 200000; ++i) {
        const PackedTime t = randomValid(rng);
        const std::int32_t seconds = t.toUtcSeconds();
        // An invalid time converts to -1, so this also proves that the random fields were
        // accepted.
        ASSERT_GE(seconds, 0);
        ASSERT_EQ(PackedTime::fromUtcSeconds(seconds), t) << std::hex << t.value();
        // One value in 16 gets the slower comparison. tm_isdst is left out of it, since toTm
        // stores -1 there while gmtime_r reports 0 for UTC.
        if (i % 16 == 0) {
            // The C library's gmtime_r, and our own weekday and day of year, against the same seconds.
            const std::time_t tt = seconds;
            std::tm utc{};
            ASSERT_NE(gmtime_r(&tt, &utc), nullptr);
            std::tm ours{};
            ASSERT_TRUE(t.toTm(ours));
            EXPECT_EQ(ours.tm_year, utc.tm_year);
            EXPECT_EQ(ours.tm_mon, utc.tm_mon);
            EXPECT_EQ(ours.tm_mday, utc.tm_mday);
            EXPECT_EQ(ours.tm_hour, utc.tm_hour);
            EXPECT_EQ(ours.tm_min, utc.tm_min);
            EXPECT_EQ(ours.tm_sec, utc.tm_sec);
            EXPECT_EQ(ours.tm_wday, utc.tm_wday);
            EXPECT_EQ(ours.tm_yday, utc.tm_yday);
        }
    }
}

// The range is exactly 23376 days of 86400 seconds: 0 to 2019686399 convert, and the neighbour on
// either side is invalid.
TEST(PackedTime, FromUtcSecondsBounds) {
    EXPECT_FALSE(PackedTime::fromUtcSeconds(-1).isValid());
    EXPECT_EQ(PackedTime::fromUtcSeconds(0).value(), 0x00420000u);
    EXPECT_EQ(PackedTime::fromUtcSeconds(2019686399).value(), 0xFF3F7EFBu); // 2033-12-31 23:59:59
    EXPECT_FALSE(PackedTime::fromUtcSeconds(2019686400).isValid());         // 2034-01-01
    // The low 32 bits of this number are all zero. If the argument were narrowed before the range
    // check, it would pass as 1970-01-01.
    EXPECT_FALSE(PackedTime::fromUtcSeconds(std::int64_t{1} << 40).isValid());
}

TEST(PackedTime, ArithmeticKeepsInvalidAndBounds) {
    // Noon on the last day plus one day lands in 2034, past the last year the word can hold, and
    // one second before 1970 is just as unreachable. Both give an invalid time instead of wrapping
    // round.
    const PackedTime last(2033, 12, 31, 12, 0, 0);
    EXPECT_FALSE(last.plus(TimeSpan(1, 0, 0, 0)).isValid());
    EXPECT_FALSE(PackedTime(1970, 1, 1, 0, 0, 0).minus(TimeSpan(0, 0, 0, 1)).isValid());
    EXPECT_EQ(PackedTime(2012, 2, 28, 23, 59, 59).plus(TimeSpan(0, 0, 0, 1)),
              PackedTime(2012, 2, 29, 0, 0, 0));
    EXPECT_EQ(PackedTime(2013, 3, 1, 0, 0, 0).minus(TimeSpan(1, 0, 0, 0)), PackedTime(2013, 2, 28, 0, 0, 0));
    // Unnormalised spans add by their total.
    EXPECT_EQ(PackedTime(2012, 1, 1, 0, 0, 0).plus(TimeSpan(0, 25, 61, 61)), PackedTime(2012, 1, 2, 2, 2, 1));

    // An invalid value never turns into a real date.
    for (const PackedTime bad : {PackedTime(), PackedTime((42u << 26) | PackedTime::invalidLowBits)}) {
        // An invalid time counts as -1 seconds, so adding one second without a check first would
        // give 0, that is 1970-01-01. The value must come back bit for bit, including the year 42
        // of the second sample.
        EXPECT_EQ(bad.plus(TimeSpan(0, 0, 0, 1)), bad);
        EXPECT_EQ(bad.minus(TimeSpan(365, 0, 0, 0)), bad);
        PackedTime moved = bad;
        // The in-place forms follow the same rule: adding a day and taking it away again must not
        // bring a date back.
        moved.add(TimeSpan(1, 0, 0, 0));
        EXPECT_FALSE(moved.isValid());
        moved.subtract(TimeSpan(1, 0, 0, 0));
        EXPECT_FALSE(moved.isValid());
    }
}

TEST(TimeSpan, SecondsSplitAndCompare) {
    struct Case {
        std::int32_t n, d, h, m, s;
    };
    // Each part carries the sign of the whole: -61 splits into -1 minute and -1 second, not -2
    // minutes and 59 seconds. 90061 is 86400 + 3600 + 60 + 1, one of each unit.
    const Case cases[] = {
        {0, 0, 0, 0, 0},        {90061, 1, 1, 1, 1}, {-61, 0, 0, -1, -1}, {-90061, -1, -1, -1, -1},
        {86399, 0, 23, 59, 59}, {86400, 1, 0, 0, 0}, {59, 0, 0, 0, 59},   {2147483647, 24855, 3, 14, 7},
    };
    for (const auto& c : cases) {
        TimeSpan span;
        span.setSeconds(c.n);
        EXPECT_EQ(span.days, c.d) << c.n;
        EXPECT_EQ(span.hours, c.h) << c.n;
        EXPECT_EQ(span.minutes, c.m) << c.n;
        EXPECT_EQ(span.seconds, c.s) << c.n;
        EXPECT_EQ(span.totalSeconds(), c.n);
    }
    // The split of any number, negative ones included, is the truncating one.
    std::mt19937 rng(99);
    std::uniform_int_distribution<std::int32_t> any(std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max());
    for (int i = 0; i < 100000; ++i) {
        // A shift of 0 to 30 bits spreads the sizes. Unshifted numbers would nearly all be
        // thousands of days long, while a shift of 30 leaves -2 to 1, so short spans near zero are
        // tried too.
        const std::int32_t n = any(rng) >> (i % 31);
        TimeSpan span;
        span.setSeconds(n);
        ASSERT_EQ(span.days, n / 86400) << n;
        ASSERT_EQ(span.hours, (n / 3600) % 24) << n;
        ASSERT_EQ(span.minutes, (n / 60) % 60) << n;
        ASSERT_EQ(span.seconds, n % 60) << n;
    }
    // Comparison goes by total seconds, not field by field: 24 hours equal one day, 61 seconds
    // exceed one minute, and -60 is less than -59.
    EXPECT_TRUE(TimeSpan(0, 24, 0, 0) == TimeSpan(1, 0, 0, 0));
    EXPECT_TRUE(TimeSpan(0, 0, 0, 61) > TimeSpan(0, 0, 1, 0));
    EXPECT_TRUE(TimeSpan(0, 0, -1, 0) < TimeSpan(0, 0, 0, -59));
    EXPECT_FALSE(TimeSpan(1, 0, 0, 0) < TimeSpan(0, 24, 0, 0));
    const TimeSpan stored(3, 30, 70, 90); // stored as given
    EXPECT_EQ(stored.hours, 30);
    EXPECT_EQ(stored.seconds, 90);
}

TEST(PackedTime, SpanBetweenIsTheWallClockDifference) {
    // Across the Berlin spring change the wall clock moves two hours while one hour passes: the span of
    // two readings is what the clock shows, whatever the viewer's zone.
    ScopedZone zone("Europe/Berlin");
    const PackedTime before(2012, 3, 25, 1, 30, 0), after(2012, 3, 25, 3, 30, 0);
    EXPECT_EQ(spanBetween(after, before).totalSeconds(), 7200);
    EXPECT_EQ(spanBetween(before, after).totalSeconds(), -7200);
    const TimeSpan longSpan =
        spanBetween(PackedTime(2033, 12, 31, 23, 59, 59), PackedTime(1970, 1, 1, 0, 0, 0));
    EXPECT_EQ(longSpan.totalSeconds(), 2019686399);
    // An invalid value counts as -1 seconds.
    EXPECT_EQ(spanBetween(PackedTime(1970, 1, 1, 0, 0, 10), PackedTime()).totalSeconds(), 11);
}

TEST(PackedTime, ToTmShowsStoredFieldsInAnyZone) {
    for (const char* zoneName : {"Europe/Berlin", "America/New_York", "UTC"}) {
        ScopedZone zone(zoneName);
        // 02:30 does not exist in Berlin on this day; the reading is shown as stored.
        const PackedTime gap(2012, 3, 25, 2, 30, 0);
        std::tm fields{};
        ASSERT_TRUE(gap.toTm(fields));
        char text[64];
        ASSERT_GT(std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %a %j", &fields), 0u);
        EXPECT_STREQ(text, "2012-03-25 02:30:00 Sun 085") << zoneName;
        // A negative tm_isdst means unknown; the stored reading does not say whether summer time
        // applied.
        EXPECT_EQ(fields.tm_isdst, -1);

        std::tm bad{};
        // Filled with a stray value first, to show that a failing toTm clears the struct and does
        // not leave old fields behind.
        bad.tm_year = 99;
        EXPECT_FALSE(PackedTime().toTm(bad));
        EXPECT_EQ(bad.tm_year, 0);
        EXPECT_EQ(bad.tm_mday, 0);
    }
}

TEST(PackedTime, LocalConversions) {
    {
        ScopedZone zone("Europe/Berlin");
        // 2012-05-08 09:05:03 CEST is 07:05:03 UTC.
        const std::time_t instant = PackedTime(2012, 5, 8, 7, 5, 3).toUtcSeconds();
        EXPECT_EQ(PackedTime::fromTimeT(instant), PackedTime(2012, 5, 8, 9, 5, 3));
        EXPECT_EQ(PackedTime(2012, 5, 8, 9, 5, 3).toTimeT(), instant);
        // Winter: one hour ahead of UTC.
        EXPECT_EQ(PackedTime(2012, 1, 10, 12, 0, 0).toTimeT(),
                  PackedTime(2012, 1, 10, 11, 0, 0).toUtcSeconds());
        EXPECT_EQ(PackedTime().toTimeT(), -1);
    }
    {
        ScopedZone zone("America/New_York");
        // The epoch is still 1969 in New York: clamped to the first representable time.
        EXPECT_EQ(PackedTime::fromTimeT(0).value(), 0x00420000u);
        // New York is five hours behind, so 18000 is the first instant whose local date is 1970.
        // It gives the same word as the clamped instant 0 above, which means that clamped times do
        // not convert back to their instant.
        EXPECT_EQ(PackedTime::fromTimeT(18000), PackedTime(1970, 1, 1, 0, 0, 0));
    }
    {
        ScopedZone zone("UTC");
        // Before the epoch: clamped to its first second like any other moment before 1970.
        EXPECT_EQ(PackedTime::fromTimeT(-1), PackedTime(1970, 1, 1, 0, 0, 0));
        EXPECT_EQ(PackedTime::fromTimeT(-86400 * 365), PackedTime(1970, 1, 1, 0, 0, 0));
        EXPECT_EQ(PackedTime::fromTimeT(0).value(), 0x00420000u);
        // The two ends differ: instants before the range clamp to its first second, but instants
        // past it become invalid.
        EXPECT_FALSE(PackedTime::fromTimeT(std::time_t{2019686400}).isValid()); // 2034
        const PackedTime now = PackedTime::now();
        EXPECT_EQ(now.isValid(), std::time(nullptr) < 2019686400);
    }
}

// East of UTC the first hours of 1970-01-01 local time are instants before the epoch; they convert to that
// local reading, and instants whose local date is still 1969 clamp to 1970-01-01 00:00:00.
TEST(PackedTime, InstantsBeforeTheEpochGiveTheirLocalReadingOrTheFirstDay) {
    struct Case {
        const char* zone;
        std::time_t instant;
        PackedTime expected;
    };
    // Tokyo is nine hours ahead: -3600 + 32400 = 28800 seconds, or 08:00. At -32400 the local
    // clock shows exactly midnight, and one second earlier is still 1969, so the last two Tokyo
    // rows share one result, the first reached by conversion and the second by clamping.
    const Case cases[] = {
        {"Asia/Tokyo", -3600, PackedTime(1970, 1, 1, 8, 0, 0)},
        {"Asia/Tokyo", -32400, PackedTime(1970, 1, 1, 0, 0, 0)},
        {"Asia/Tokyo", -32401, PackedTime(1970, 1, 1, 0, 0, 0)}, // 1969-12-31 23:59:59 local
        {"Europe/Berlin", -1, PackedTime(1970, 1, 1, 0, 59, 59)},
        {"UTC", -1, PackedTime(1970, 1, 1, 0, 0, 0)},
        {"America/New_York", -86400, PackedTime(1970, 1, 1, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        ScopedZone zone(c.zone);
        EXPECT_EQ(PackedTime::fromTimeT(c.instant), c.expected) << c.zone << " " << c.instant;
    }
}
