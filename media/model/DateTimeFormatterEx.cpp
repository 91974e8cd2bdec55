/*
 * Turns small type numbers into layouts of two formatters, one for dates and one for times, and
 * writes the texts through a fixed local buffer. The constructor selects both layouts, so an
 * object can format at once.
 */
#include "media/model/DateTimeFormatterEx.h"

namespace zuro {

DateTimeFormatterEx::DateTimeFormatterEx() {
    setFormat(defaultDateType, defaultTimeType);
}

void DateTimeFormatterEx::setDateType(int type) {
    // Type -> (separator, table entry): entries 0 Y-m-d, 1 m-d-Y, 2 d-m-Y.
    static constexpr char separators[3] = {'-', '/', '.'};
    static constexpr int entries[3] = {1, 2, 0};
    dateType_ = type;
    // Only the layout falls back; dateType() still reports the number passed in.
    const int t = type >= 0 && type <= 8 ? type : defaultDateType;
    // Type 5 gives 5 % 3 = 2, hence entry 0 (Y-m-d), and 5 / 3 = 1, hence '/'.
    date_.selectFormat(entries[t % 3], separators[t / 3]);
}

void DateTimeFormatterEx::setTimeType(int type) {
    timeType_ = type;
    time_.selectFormat(type == 1 ? 11 : 7, ':');
}

void DateTimeFormatterEx::setFormat(int dateType, int timeType) {
    setDateType(dateType);
    setTimeType(timeType);
}

void DateTimeFormatterEx::setAmPm(std::string_view am, std::string_view pm) {
    time_.setAmPm(am, pm);
}

namespace {
void formatInto(const Vorel::DateTimeFormatter& f, Vorel::PackedTime t, std::string& out) {
    // Room for 30 bytes and the terminating null.
    char buffer[31];
    f.format(buffer, sizeof buffer, t);
    out = buffer;
}
} // namespace

void DateTimeFormatterEx::formatDate(Vorel::PackedTime t, std::string& out) const {
    formatInto(date_, t, out);
}
void DateTimeFormatterEx::formatTime(Vorel::PackedTime t, std::string& out) const {
    formatInto(time_, t, out);
}

std::string DateTimeFormatterEx::formatDate(Vorel::PackedTime t) const {
    std::string s;
    formatDate(t, s);
    return s;
}

std::string DateTimeFormatterEx::formatTime(Vorel::PackedTime t) const {
    std::string s;
    formatTime(t, s);
    return s;
}

} // namespace zuro
