#pragma once

#include <cstdint>

namespace Vorel {

// A difference between two date-times, split into days, hours, minutes and seconds. The fields are
// stored as given; only setSeconds() normalises. Comparisons look at the total number of seconds.
class TimeSpan {
public:
    constexpr TimeSpan() = default;
    constexpr TimeSpan(std::int32_t days, std::int32_t hours, std::int32_t minutes, std::int32_t seconds)
        : days(days), hours(hours), minutes(minutes), seconds(seconds) {}

    // Splits n seconds with truncating division: for negative n every field is zero or negative.
    constexpr void setSeconds(std::int32_t n) {
        // Each remainder keeps the sign of n, so the chained divisions equal (n / 3600) % 24 and so on.
        days = n / 86400;
        const std::int32_t inDay = n - days * 86400;
        hours = inDay / 3600;
        const std::int32_t inHour = inDay - hours * 3600;
        minutes = inHour / 60;
        seconds = inHour - minutes * 60;
    }

    // Computed in 64 bits so that unnormalised fields far from zero cannot overflow.
    constexpr std::int64_t totalSeconds() const {
        return std::int64_t{days} * 86400 + std::int64_t{hours} * 3600 + std::int64_t{minutes} * 60 + seconds;
    }

    constexpr bool operator==(const TimeSpan& other) const { return totalSeconds() == other.totalSeconds(); }
    constexpr bool operator<(const TimeSpan& other) const { return totalSeconds() < other.totalSeconds(); }
    constexpr bool operator>(const TimeSpan& other) const { return totalSeconds() > other.totalSeconds(); }

    std::int32_t days = 0;
    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    std::int32_t seconds = 0;
};

} // namespace Vorel
