/*
 * Checks the text that DateTimeFormatter makes from a PackedTime, both through strftime and
 * through its own expansion, which useCrtStrftime selects. The expected table comes from Python by
 * way of runOracle(), is parsed into rows once and is compared under two time zones. The other
 * tests cover single rules: invalid times, format selection, AM/PM texts and buffer limits. The
 * zone is process-wide state, so whoever changes it sets UTC again at the end.
 */
#include "foundation/v5/DateTimeFormatter.h"

#include "v5_oracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

using namespace Vorel;

namespace {

// tzset() makes the C library take up the changed variable.
void setZone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
}

// One expected result. The fields run from year to second, in the order of the PackedTime
// constructor.
struct Row {
    int index;
    char separator;
    int fields[6];
    std::string text;
};

// A line has nine parts split by '|': index, separator, six fields and the text.
std::vector<Row> strftimeTable() {
    std::vector<Row> rows;
    for (const std::string& line : v5test::runOracle("strftime")) {
        std::stringstream in(line);
        std::string part;
        std::vector<std::string> parts;
        while (std::getline(in, part, '|'))
            parts.push_back(part);
        // getline() yields nothing after a final separator, so a row with an empty text arrives
        // with eight parts and gets its ninth here.
        if (parts.size() == 8)
            parts.emplace_back(); // an empty text
        // ASSERT_EQ works only in functions returning void, so a malformed line is reported here
        // and then skipped by hand.
        EXPECT_EQ(parts.size(), 9u) << line;
        if (parts.size() != 9)
            continue;
        Row r;
        r.index = std::stoi(parts[0]);
        r.separator = parts[1][0];
        for (int k = 0; k < 6; ++k)
            r.fields[k] = std::stoi(parts[2 + k]);
        r.text = parts[8];
        rows.push_back(r);
    }
    return rows;
}

class DateTimeFormatterZones : public ::testing::TestWithParam<const char*> {
protected:
    // Runs before each case, so the formatter is used with the zone already in force.
    void SetUp() override { setZone(GetParam()); }
    void TearDown() override { setZone("UTC"); }
};

} // namespace

// Every table format at the hours where the 12-hour clock turns, in two years, against Python's strftime.
// The zone must not matter: the fields are shown as stored.
TEST_P(DateTimeFormatterZones, TableFormatsMatchPythonStrftime) {
    // Static, so Python runs once and both zones share the rows.
    static const std::vector<Row> rows = strftimeTable();
    // 140 + 120 = 260 rows. Without this check a short or empty table would let the loop pass
    // while testing little.
    ASSERT_EQ(rows.size(), 14u * 2 * 5 + 6u * 2 * 2 * 5);
    for (const Row& r : rows) {
        const PackedTime t(r.fields[0], r.fields[1], r.fields[2], r.fields[3], r.fields[4], r.fields[5]);
        DateTimeFormatter f;
        f.selectFormat(r.index, r.separator);
        const std::string where = "format " + std::to_string(r.index) + " '" + r.separator + "' at hour " +
                                  std::to_string(r.fields[3]) + " of " + std::to_string(r.fields[0]);
        EXPECT_EQ(f.format(t), r.text) << where;

        // The C locale's AM and PM given as own texts, through both expansions.
        f.setAmPm("AM", "PM");
        EXPECT_EQ(f.format(t), r.text) << where << " with own AM/PM";
        // The same formatter goes on, so its AM and PM texts stay set for the own expansion.
        f.useCrtStrftime = false;
        EXPECT_EQ(f.format(t), r.text) << where << " by own expansion";
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, DateTimeFormatterZones, ::testing::Values("UTC", "Europe/Berlin"));

TEST(DateTimeFormatter, TimesInTheDaylightSavingGapShowAsStored) {
    setZone("Europe/Berlin");
    DateTimeFormatter f("%Y-%m-%d %H:%M:%S");
    // 02:30 does not exist in Berlin on 2009-03-29; a recorder can still have stored it.
    EXPECT_EQ(f.format(PackedTime(2009, 3, 29, 2, 30, 0)), "2009-03-29 02:30:00");
    // This time occurs twice in Berlin, as the clocks go back that night; it too must come out
    // unchanged.
    EXPECT_EQ(f.format(PackedTime(2009, 10, 25, 2, 30, 0)), "2009-10-25 02:30:00");
    f.useCrtStrftime = false;
    EXPECT_EQ(f.format(PackedTime(2009, 3, 29, 2, 30, 0)), "2009-03-29 02:30:00");
    setZone("UTC");
}

TEST(DateTimeFormatter, InvalidTimesFormatAsEmptyText) {
    DateTimeFormatter f("%Y-%m-%d %H:%M:%S");
    // Filled beforehand to show that an invalid time really writes an empty string instead of
    // leaving old text behind.
    char buf[32] = "stale";
    EXPECT_EQ(f.format(PackedTime::invalid()), "");
    EXPECT_STREQ(f.format(buf, sizeof buf, PackedTime::invalid()), "");
    // The low bits alone mark a time as invalid, even with the top six bits set.
    EXPECT_EQ(f.format(PackedTime(0xFC000000u | PackedTime::invalidLowBits)), "");
    f.useCrtStrftime = false;
    EXPECT_EQ(f.format(PackedTime::invalid()), "");
}

TEST(DateTimeFormatter, SelectFormat) {
    DateTimeFormatter f;
    f.selectFormat(2, '.');
    EXPECT_EQ(f.formatText(), "%d.%m.%Y");
    f.selectFormat(7, '.');
    EXPECT_EQ(f.formatText(), "%H:%M:%S");
    // After 7 has chosen the time format, 14 and -1 leave that text as it is.
    f.selectFormat(14, '/');
    EXPECT_EQ(f.formatText(), "%H:%M:%S");
    f.selectFormat(-1, '/');
    EXPECT_EQ(f.formatText(), "%H:%M:%S");
}

TEST(DateTimeFormatter, OwnExpansion) {
    // Covers the 12-hour clock, where hour 0 shows as 12 and hour 13 as 01. Unknown directives,
    // "%%" and a lone percent sign are copied unchanged, whereas strftime would turn "%%" into one
    // sign.
    DateTimeFormatter f("%I|%H|%y|%Y|%q|%%|%");
    f.useCrtStrftime = false;
    EXPECT_EQ(f.format(PackedTime(2000, 1, 2, 0, 0, 0)), "12|00|00|2000|%q|%%|%");
    EXPECT_EQ(f.format(PackedTime(2033, 1, 2, 13, 0, 0)), "01|13|33|2033|%q|%%|%");
}

TEST(DateTimeFormatter, OwnAmPmTextsAreCutAtACharacterAndNeverReadAsDirectives) {
    DateTimeFormatter f("%p %I:%M");
    // Seven bytes would end inside the fourth two-byte character.
    f.setAmPm("\xC3\x84\xC3\x84\xC3\x84\xC3\x84", "\xE5\x8D\x88\xE5\xBE\x8C\xE5\xBE\x8C");
    EXPECT_EQ(f.am(), "\xC3\x84\xC3\x84\xC3\x84");
    // Three characters of three bytes make nine. Only two fit into seven bytes, so six remain.
    EXPECT_EQ(f.pm(), "\xE5\x8D\x88\xE5\xBE\x8C");
    EXPECT_EQ(f.format(PackedTime(2009, 5, 6, 11, 59, 59)), "\xC3\x84\xC3\x84\xC3\x84 11:59");
    EXPECT_EQ(f.format(PackedTime(2009, 5, 6, 12, 0, 0)), "\xE5\x8D\x88\xE5\xBE\x8C 12:00");

    // Texts that look like directives must come out as they are, not be expanded in a second pass.
    f.setAmPm("%Y", "%%");
    EXPECT_EQ(f.format(PackedTime(2009, 5, 6, 1, 2, 3)), "%Y 01:02");
    f.setAmPm("", "PM"); // both are needed, else strftime's own text is used
    EXPECT_EQ(f.format(PackedTime(2009, 5, 6, 13, 2, 3)), "PM 01:02");
}

TEST(DateTimeFormatter, LongResultsNeverOverrunTheBuffer) {
    DateTimeFormatter f("%p%p%p%p%p%p%p%p%p%p");
    f.setAmPm("1234567", "7654321");
    // Ten texts of seven bytes: the string overload is not bound to the 32 bytes of the buffer
    // below.
    EXPECT_EQ(f.format(PackedTime(2009, 5, 6, 1, 2, 3)).size(), 70u);
    char buf[32];
    // With no NUL in the buffer beforehand, the empty result proves that the formatter wrote the
    // terminator itself.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_STREQ(f.format(buf, sizeof buf, PackedTime(2009, 5, 6, 1, 2, 3)), "");
    // Exactly filling the buffer is fine; one more byte is not.
    DateTimeFormatter g("%Y-%m-%d %H:%M:%S");
    // 19 characters and the terminator. With one byte less the result is empty, not cut short.
    char exact[20];
    EXPECT_STREQ(g.format(exact, sizeof exact, PackedTime(2009, 5, 6, 1, 2, 3)), "2009-05-06 01:02:03");
    EXPECT_STREQ(g.format(exact, sizeof exact - 1, PackedTime(2009, 5, 6, 1, 2, 3)), "");
}

TEST(DateTimeFormatter, FormatIsCutTo31BytesAtACharacter) {
    // 32 bytes in all. A cut at 31 would split the two-byte character, so it goes entirely and 30
    // bytes stay; plain letters fill all 31.
    DateTimeFormatter f(std::string(30, 'a') + "\xC3\xA4");
    EXPECT_EQ(f.formatText(), std::string(30, 'a'));
    f.setFormat(std::string(40, 'b'));
    EXPECT_EQ(f.formatText().size(), 31u);
}
