#pragma once
// Ticks of one channel's frames already reported as invalid, so each is reported once until the marks are
// reset.

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace Vorel::common {

class ReportedFrameSet {
public:
    // The stored mark of the tick; an absent tick is added unmarked (and answers false).
    bool lookupOrAdd(std::uint32_t tick);
    void lookupOrAdd(std::uint32_t tick, bool& reported) { reported = lookupOrAdd(tick); }
    // Marks a present tick; an absent one stays absent.
    void markReported(std::uint32_t tick);
    // Every mark false; the ticks stay.
    void resetMarks();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, bool> marks_;
};

} // namespace Vorel::common
