#pragma once

// Date and time texts in the orders and separators the on-screen display offers: a date type 0..8
// (month-day-year, day-month-year or year-month-day, each with '-', '/' or '.') and a time type
// (0 24 hours, 1 12 hours with AM/PM).

#include "foundation/PackedTime.h"
#include "foundation/v5/DateTimeFormatter.h"

#include <string>
#include <string_view>

namespace zuro {

class DateTimeFormatterEx {
public:
    static constexpr int defaultDateType = 2;
    static constexpr int defaultTimeType = 0;

    DateTimeFormatterEx();
    virtual ~DateTimeFormatterEx() = default;

    // Any type outside 0..8 formats as type 2; the stored type stays as passed.
    void setDateType(int type);
    // Type 1 is the 12-hour clock; any other type the 24-hour clock.
    void setTimeType(int type);
    void setFormat(int dateType, int timeType);
    // At most 7 bytes of each, cut at a character boundary.
    void setAmPm(std::string_view am, std::string_view pm);

    int dateType() const { return dateType_; }
    int timeType() const { return timeType_; }
    const Vorel::DateTimeFormatter& dateFormatter() const { return date_; }
    const Vorel::DateTimeFormatter& timeFormatter() const { return time_; }

    // The text into out; empty for an invalid time or a text longer than 30 bytes.
    void formatDate(Vorel::PackedTime t, std::string& out) const;
    void formatTime(Vorel::PackedTime t, std::string& out) const;
    std::string formatDate(Vorel::PackedTime t) const;
    std::string formatTime(Vorel::PackedTime t) const;

private:
    int dateType_ = defaultDateType;
    int timeType_ = defaultTimeType;
    Vorel::DateTimeFormatter date_;
    Vorel::DateTimeFormatter time_;
};

} // namespace zuro
