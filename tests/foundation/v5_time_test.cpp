/*
 * Checks V5Time and V5TimeFormatter: which dates can be packed, how local time is taken from a
 * time_t, and how values are shown, streamed and archived. Two pieces of process-wide state are
 * involved, the TZ variable and the assert handler. Tests that convert a time_t set the zone
 * first, and tests that expect or forbid an assertion clear the shared record, install the
 * recording handler, and put the previous one back afterwards. Most other checks start from a
 * PackedTime, which holds the fields directly and so does not depend on the zone.
 */
#include "foundation/v5/V5Archive.h"
#include "foundation/v5/V5Assert.h"
#include "foundation/v5/V5MemoryStream.h"
#include "foundation/v5/V5Time.h"
#include "foundation/v5/V5TimeFormatter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace Vorel;

namespace {

// tzset() makes the C library take up the new TZ value at once. The zone stays in force for later
// tests in the same process, so callers set the zone they need.
void setZone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
}

struct AssertRecord {
    int calls = 0;
    std::string expression, message, function, file;
    int line = 0;
};
// The handler is a plain function with no context argument, so its findings reach the test through
// this object. Assign {} before each use, or calls from an earlier test are counted too.
AssertRecord recorded;

// Returns normally, so the function that asserted carries on and its return value can be checked
// as well.
void recordingHandler(const V5String& expression, const V5String& message, const V5String& function,
                      const V5String& file, int line) {
    ++recorded.calls;
    recorded.expression = expression.toNarrow();
    recorded.message = message.toNarrow();
    recorded.function = function.toNarrow();
    recorded.file = file.toNarrow();
    recorded.line = line;
}

} // namespace

TEST(V5Time, SetFollowsThePackingRules) {
    struct Case {
        int y, mo, d, h, mi, s;
        bool valid;
    };
    // Years 1970 to 2033 are accepted, and the rows step just over each end. 29 February passes in
    // 2000 and fails in 2001, so the day is checked against the month's real length.
    const Case cases[] = {
        {2033, 12, 31, 23, 59, 59, true}, {1970, 1, 1, 0, 0, 0, true},   {2000, 2, 29, 12, 0, 0, true},
        {2001, 2, 29, 12, 0, 0, false},   {2009, 4, 31, 0, 0, 0, false}, {1969, 12, 31, 23, 59, 59, false},
        {2034, 1, 1, 0, 0, 0, false},     {2009, 0, 1, 0, 0, 0, false},  {2009, 13, 1, 0, 0, 0, false},
        {2009, 1, 1, 24, 0, 0, false},    {2009, 1, 1, -1, 0, 0, false}, {2009, 1, 0, 0, 0, 0, false},
    };
    recorded = {};
    const V5AssertHandler previous = setAssertHandler(&recordingHandler);
    for (const Case& c : cases) {
        V5Time t;
        t.set(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(t.isValid(), c.valid) << c.y << "-" << c.mo << "-" << c.d;
        // A rejected set() leaves this one fixed value, whichever field was wrong.
        const PackedTime expected =
            c.valid ? PackedTime(c.y, c.mo, c.d, c.h, c.mi, c.s) : PackedTime(0x03419F7Du);
        EXPECT_EQ(t.value().value(), expected.value());
    }
    // The checks in the loop are EXPECT, not ASSERT, so a failure cannot return early and leave
    // the recording handler installed.
    setAssertHandler(previous);
    EXPECT_EQ(recorded.calls, 0) << "set() must not ask daysInMonth about a bad month";
}

TEST(V5Time, DaysInMonthAssertsOnABadMonth) {
    // 2000 is divisible by 400 and so a leap year; 1900 is divisible by 100 only and is not.
    EXPECT_EQ(V5Time::daysInMonth(2000, 2), 29);
    EXPECT_EQ(V5Time::daysInMonth(1900, 2), 28);
    EXPECT_EQ(V5Time::daysInMonth(2009, 12), 31);
    recorded = {};
    const V5AssertHandler previous = setAssertHandler(&recordingHandler);
    EXPECT_EQ(V5Time::daysInMonth(2009, 13), 0);
    setAssertHandler(previous);
    EXPECT_EQ(recorded.calls, 1);
    // These texts and the line number are compared exactly, so changing what daysInMonth()
    // reports, even its wording, fails here.
    EXPECT_EQ(recorded.expression, "1 <= month && month <= 12");
    EXPECT_EQ(recorded.message, "");
    EXPECT_EQ(recorded.function, "Vorel::V5Time::daysInMonth");
    EXPECT_EQ(recorded.file, ".\\V5Time");
    EXPECT_EQ(recorded.line, 45);
}

TEST(V5Time, FromTimeTUsesLocalFieldsWithoutClamping) {
    setZone("Europe/Berlin");
    // 2009-07-01 10:00:00 UTC is 12:00 summer time in Berlin.
    EXPECT_EQ(V5Time(std::time_t{1246442400}).value(), PackedTime(2009, 7, 1, 12, 0, 0));
    // New York is five hours behind UTC at that moment, so 03:00 becomes 22:00 on 31 December
    // 1969.
    setZone("America/New_York");
    // 1970-01-01 03:00 UTC is still 1969 in New York: invalid here, not clamped to 1970.
    EXPECT_FALSE(V5Time(std::time_t{3 * 3600}).isValid());
    setZone("UTC");
    EXPECT_FALSE(V5Time(std::time_t{2066256000}).isValid()); // 2035-06-23
    // Taken before now(), so it can only be equal or earlier. UTC has no clock change that could
    // set the local fields back between the two calls.
    const std::time_t before = std::time(nullptr);
    const V5Time now = V5Time::now();
    EXPECT_GE(now.value(), V5Time(before).value());
}

TEST(V5Time, ToStringShowsTheFieldsAsStored) {
    EXPECT_EQ(V5Time(PackedTime(2012, 5, 8, 9, 5, 3)).toString().toNarrow(), "2012-05-08 09:05:03");
    setZone("Europe/Berlin");
    // Inside the spring-forward gap; a conversion through mktime would show 03:30.
    EXPECT_EQ(V5Time(PackedTime(2012, 3, 25, 2, 30, 0)).toString().toNarrow(), "2012-03-25 02:30:00");
    setZone("UTC");
    // A default-constructed time has no fields to show and gives empty text.
    EXPECT_EQ(V5Time().toString().toNarrow(), "");
}

TEST(V5Time, StreamAndArchiveForms) {
    const V5Time t(PackedTime(2009, 3, 29, 13, 7, 5));
    V5MemoryStream m;
    m.init(8, true, 0);
    t.write(m);
    ASSERT_EQ(m.size(), 4u);
    const uint32_t v = t.value().value();
    // The packed value is stored low byte first: k = 0 takes bits 0 to 7, k = 3 bits 24 to 31.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(m.data()[k], static_cast<uint8_t>(v >> (8 * k)));
    m.seek(0);
    V5Time back;
    back.read(m);
    EXPECT_EQ(back.value(), t.value());

    V5MemoryStream a;
    a.init(64, true, 0);
    V5Archive archive(a);
    archive.putObject(1, t);
    V5Time loaded;
    ASSERT_TRUE(V5Archive(a).getObject(1, loaded));
    EXPECT_EQ(loaded.value(), t.value());
}

TEST(V5TimeFormatter, AmPmTextsSwitchAtNoon) {
    V5TimeFormatter f(V5String(u"%p"));
    f.setAmPm(V5String(u"vorm."), V5String(u"nachm."));
    // The three times fix the switch at hour 12: the last second of the morning, noon itself, and
    // midnight, which counts as morning.
    EXPECT_EQ(f.formatTime(V5Time(PackedTime(2009, 1, 1, 11, 59, 59))).str(), u"vorm.");
    EXPECT_EQ(f.formatTime(V5Time(PackedTime(2009, 1, 1, 12, 0, 0))).str(), u"nachm.");
    EXPECT_EQ(f.formatTime(V5Time(PackedTime(2009, 1, 1, 0, 0, 0))).str(), u"vorm.");
    // Without own texts the C library's (C locale) text is used.
    const V5TimeFormatter plain(V5String(u"%I %p"));
    EXPECT_EQ(plain.formatTime(V5Time(PackedTime(2009, 1, 1, 11, 0, 0))).str(), u"11 AM");
    EXPECT_EQ(plain.formatTime(V5Time(PackedTime(2009, 1, 1, 12, 0, 0))).str(), u"12 PM");
}

TEST(V5TimeFormatter, DirectivesAndPlainText) {
    const V5Time t(PackedTime(2009, 3, 29, 13, 7, 5)); // a Sunday
    struct Case {
        const char16_t* format;
        const char16_t* expected;
    };
    // %j gives 31 + 28 + 29 = 88, padded to three digits. The '-' flag drops padding and '_' pads
    // with a space, so March becomes " 3". A '%' that starts no directive is kept as text.
    const Case cases[] = {
        {u"%Y-%m-%d", u"2009-03-29"},
        {u"%A %j", u"Sunday 088"},
        {u"100%% \u00e4 %H", u"100% \u00e4 13"},
        {u"%-d.%_m", u"29. 3"},
        {u"left 50%", u"left 50%"}, // no directive letter after the '%'
        {u"50% 12", u"50% 12"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(V5TimeFormatter(V5String(c.format)).formatTime(t).str(), c.expected)
            << V5String(c.format).toNarrow();
}

TEST(V5TimeFormatter, SerialisedFormsAndText) {
    V5TimeFormatter f(V5String(u"%H:%M %p"));
    f.setAmPm(V5String(u"AM"), V5String("\xE5\x8D\x88\xE5\xBE\x8C"));
    EXPECT_EQ(f.toString().toNarrow(), "format=\"%H:%M %p\", am=\"AM\", pm=\"\xE5\x8D\x88\xE5\xBE\x8C\"");

    V5MemoryStream m;
    m.init(16, true, 0);
    f.write(m);
    m.seek(0);
    V5TimeFormatter back;
    back.read(m);
    // toString() contains the format and both texts, so one comparison covers all that was stored.
    EXPECT_EQ(back.toString(), f.toString());

    V5MemoryStream a;
    a.init(16, true, 0);
    V5Archive archive(a);
    archive.putObject(7, f);
    V5TimeFormatter loaded;
    ASSERT_TRUE(V5Archive(a).getObject(7, loaded));
    EXPECT_EQ(loaded.toString(), f.toString());
}
