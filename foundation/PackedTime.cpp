/*
 * Converts packed readings to and from the C library's time types. toTimeT() and fromTimeT() go
 * through the viewer's zone, while toTm() copies the fields and works out weekday and day of year
 * from day counts.
 */
#include "foundation/PackedTime.h"

#include <cstring>
#include <limits>

namespace Vorel {

std::int32_t PackedTime::toTimeT() const {
    if (!isValid())
        return -1;
    std::tm fields{};
    fields.tm_year = year() - 1900;
    fields.tm_mon = month() - 1;
    fields.tm_mday = day();
    fields.tm_hour = hour();
    fields.tm_min = minute();
    fields.tm_sec = second();
    fields.tm_isdst = -1;
    const std::time_t t = std::mktime(&fields);
    // Only -1 means failure; other negative results are real, since east of UTC the first local
    // hours of 1970 lie before the epoch.
    if (t == static_cast<std::time_t>(-1) || t < std::numeric_limits<std::int32_t>::min() ||
        t > std::numeric_limits<std::int32_t>::max())
        return -1;
    return static_cast<std::int32_t>(t);
}

bool PackedTime::toTm(std::tm& out) const {
    std::memset(&out, 0, sizeof out);
    out.tm_isdst = -1;
    if (!isValid())
        return false;
    const std::int64_t days = daysFromCivil(year(), month(), day());
    out.tm_year = year() - 1900;
    out.tm_mon = month() - 1;
    out.tm_mday = day();
    out.tm_hour = hour();
    out.tm_min = minute();
    out.tm_sec = second();
    out.tm_wday = static_cast<int>((days + 4) % 7); // 1970-01-01 was a Thursday
    // Counted from 0: 1 March gives 60 in a leap year and 59 otherwise.
    out.tm_yday = static_cast<int>(days - daysFromCivil(year(), 1, 1));
    return true;
}

PackedTime PackedTime::fromTimeT(std::time_t t) {
    // Instants before the epoch are still 1970 east of UTC; earlier local dates clamp below.
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr)
        return invalid();
    // At UTC-5, t = 0 reads 1969-12-31 19:00 and becomes 1970-01-01 00:00.
    if (local.tm_year + 1900 < firstYear)
        return PackedTime(firstYear, 1, 1, 0, 0, 0);
    // set() refuses years after 2033 and so gives the invalid value for them.
    return PackedTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                      local.tm_sec);
}

PackedTime PackedTime::now() {
    return fromTimeT(std::time(nullptr));
}

} // namespace Vorel
