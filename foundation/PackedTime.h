#pragma once

#include "foundation/TimeSpan.h"

#include <compare>
#include <cstdint>
#include <ctime>

namespace Vorel {

// A local wall-clock date and time to the second, packed into one word so that an unsigned comparison of
// two valid values orders them in time:
//   bits 26-31 year - 1970 (1970..2033), 22-25 month, 17-21 day, 12-16 hour, 6-11 minute, 0-5 second.
// The value carries no time zone: it reads as the recorder's calendar showed it. Arithmetic treats the
// fields as UTC, so adding an hour always moves the reading by one hour, also across a DST change.
class PackedTime {
public:
    // The invalid value reads as month 13, day 0, hour 25, minute 61, second 61.
    static constexpr std::uint32_t invalidLowBits = 0x03419F7D;
    static constexpr std::uint32_t invalidValue = invalidLowBits;
    // The invalid encoding with year bits 63: it sorts after every valid time, so a computed bound that
    // runs past 2033 stays an upper bound.
    static constexpr std::uint32_t invalidAfterAllValue = 0xFC000000u | invalidLowBits;
    static constexpr int firstYear = 1970;
    static constexpr int lastYear = 2033;

    constexpr PackedTime() = default;
    constexpr explicit PackedTime(std::uint32_t raw) : value_(raw) {}
    constexpr PackedTime(int year, int month, int day, int hour, int minute, int second) {
        set(year, month, day, hour, minute, second);
    }

    static constexpr PackedTime invalid() { return PackedTime(invalidValue); }
    static constexpr PackedTime invalidAfterAll() { return PackedTime(invalidAfterAllValue); }

    static constexpr bool isLeapYear(int year) {
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    }

    // Days of month 1..12 of the given year; 0 for a month outside that range.
    static constexpr int daysInMonth(int year, int month) {
        constexpr int cumulative[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
        if (month < 1 || month > 12)
            return 0;
        int days = cumulative[month] - cumulative[month - 1];
        if (month == 2 && isLeapYear(year))
            ++days;
        return days;
    }

    static constexpr bool isValidDateTime(int year, int month, int day, int hour, int minute, int second) {
        if (year < firstYear || year > lastYear)
            return false;
        if (static_cast<unsigned>(month) - 1u >= 12u)
            return false;
        if (day < 1 || day > daysInMonth(year, month))
            return false;
        return static_cast<unsigned>(hour) < 24u && static_cast<unsigned>(minute) < 60u &&
               static_cast<unsigned>(second) < 60u;
    }

    // Packs the fields; anything isValidDateTime refuses gives exactly the invalid value.
    constexpr void set(int year, int month, int day, int hour, int minute, int second) {
        if (!isValidDateTime(year, month, day, hour, minute, second)) {
            value_ = invalidValue;
            return;
        }
        value_ = (static_cast<std::uint32_t>(year - firstYear) << 26) |
                 (static_cast<std::uint32_t>(month) << 22) | (static_cast<std::uint32_t>(day) << 17) |
                 (static_cast<std::uint32_t>(hour) << 12) | (static_cast<std::uint32_t>(minute) << 6) |
                 static_cast<std::uint32_t>(second);
    }

    constexpr std::uint32_t value() const { return value_; }
    constexpr int year() const { return static_cast<int>(value_ >> 26) + firstYear; }
    constexpr int month() const { return static_cast<int>((value_ >> 22) & 0xF); }
    constexpr int day() const { return static_cast<int>((value_ >> 17) & 0x1F); }
    constexpr int hour() const { return static_cast<int>((value_ >> 12) & 0x1F); }
    constexpr int minute() const { return static_cast<int>((value_ >> 6) & 0x3F); }
    constexpr int second() const { return static_cast<int>(value_ & 0x3F); }

    constexpr bool isValid() const { return daysSinceEpoch() >= 0; }

    // Keeps the year bits, so an invalidated late bound still sorts late.
    constexpr void invalidate() { value_ = (value_ & 0xFF419F7Du) | invalidLowBits; }

    // Seconds since 1970-01-01 00:00:00 at which the UTC calendar shows these fields; -1 when invalid.
    constexpr std::int32_t toUtcSeconds() const {
        const std::int32_t days = daysSinceEpoch();
        if (days < 0)
            return -1;
        return days * 86400 + hour() * 3600 + minute() * 60 + second();
    }

    // The UTC calendar fields of the given seconds; negative seconds or a year after 2033 are invalid.
    static constexpr PackedTime fromUtcSeconds(std::int64_t seconds) {
        if (seconds < 0)
            return invalid();
        const std::int64_t days = seconds / 86400;
        const std::int64_t rest = seconds % 86400;
        if (days > daysFromCivil(lastYear, 12, 31))
            return invalid();
        int year = 0, month = 0, day = 0;
        civilFromDays(days, year, month, day);
        return PackedTime(year, month, day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                          static_cast<int>(rest % 60));
    }

    // Local-time conversions (the viewer's zone through the C library).
    // Seconds since the epoch of these local fields, DST decided by the C library; -1 when invalid or
    // not convertible.
    std::int32_t toTimeT() const;
    // Fills the caller's struct tm from the fields themselves, with weekday and day of year, DST flag -1.
    // No renormalisation: the reading is shown as stored whatever the viewer's zone. An invalid value
    // leaves the struct zeroed (DST flag -1) and returns false.
    bool toTm(std::tm& out) const;
    // The local calendar fields of t; a local date before 1970 (also of a negative t) clamps to 1970-01-01
    // 00:00:00. A failing conversion or a year after 2033 gives the invalid value.
    static PackedTime fromTimeT(std::time_t t);
    static PackedTime now();

    // Moves by a span through UTC arithmetic. An invalid value stays as it is; a result outside
    // 1970..2033 is the invalid value.
    constexpr PackedTime plus(const TimeSpan& span) const { return moved(span.totalSeconds()); }
    constexpr PackedTime minus(const TimeSpan& span) const { return moved(-span.totalSeconds()); }
    constexpr void add(const TimeSpan& span) { *this = plus(span); }
    constexpr void subtract(const TimeSpan& span) { *this = minus(span); }

    constexpr bool operator==(const PackedTime&) const = default;
    constexpr std::strong_ordering operator<=>(const PackedTime& other) const {
        return value_ <=> other.value_;
    }

    // Days since 1970-01-01 of a proleptic Gregorian date (exact for every year used here).
    static constexpr std::int64_t daysFromCivil(int year, int month, int day) {
        const int y = year - (month <= 2 ? 1 : 0);
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = y - era * 400;
        const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return std::int64_t{era} * 146097 + doe - 719468;
    }

    static constexpr void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
        days += 719468;
        const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
        const int doe = static_cast<int>(days - era * 146097);
        const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const int mp = (5 * doy + 2) / 153;
        day = doy - (153 * mp + 2) / 5 + 1;
        month = mp < 10 ? mp + 3 : mp - 9;
        year = static_cast<int>(yoe + era * 400) + (month <= 2 ? 1 : 0);
    }

private:
    // Days from 1970-01-01 to the value's date, or -1 when any field is out of range. Every year of
    // 1970..2033 divisible by 4 is a leap year (2000 included), so the test needs no century rule here.
    constexpr std::int32_t daysSinceEpoch() const {
        constexpr std::uint8_t monthDays[16] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0, 0, 0};
        constexpr std::uint16_t daysBefore[16] = {0,   0,   31,  59,  90,  120, 151, 181,
                                                  212, 243, 273, 304, 334, 0,   0,   0};
        const std::uint32_t yearOffset = value_ >> 26;
        const std::uint32_t m = (value_ >> 22) & 0xF;
        const std::uint32_t d = (value_ >> 17) & 0x1F;
        const bool leap = ((yearOffset + 2) & 3) == 0;
        const bool timeOk =
            (value_ & 0x3F) < 60 && ((value_ >> 6) & 0x3F) < 60 && ((value_ >> 12) & 0x1F) < 24;
        const std::uint32_t lastDay = monthDays[m] + (m == 2 && leap ? 1 : 0);
        if (!timeOk || d == 0 || d > lastDay)
            return -1;
        return static_cast<std::int32_t>(yearOffset * 365 + (yearOffset + 1) / 4 + daysBefore[m] +
                                         (leap && m > 2 ? 1 : 0) + d - 1);
    }

    constexpr PackedTime moved(std::int64_t delta) const {
        if (!isValid())
            return *this;
        return fromUtcSeconds(toUtcSeconds() + delta);
    }

    std::uint32_t value_ = invalidValue;
};

// The span from b to a (a - b) of the two wall-clock readings. An invalid value counts as -1 seconds.
constexpr TimeSpan spanBetween(const PackedTime& a, const PackedTime& b) {
    TimeSpan span;
    span.setSeconds(a.toUtcSeconds() - b.toUtcSeconds());
    return span;
}

} // namespace Vorel
