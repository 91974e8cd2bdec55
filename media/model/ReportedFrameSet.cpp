/*
 * Keeps one mark per tick under a mutex, so that lookups, marking and resets may come from
 * different threads.
 */
#include "media/model/ReportedFrameSet.h"

namespace Vorel::common {

bool ReportedFrameSet::lookupOrAdd(std::uint32_t tick) {
    std::lock_guard lock(mutex_);
    // try_emplace leaves an existing mark untouched, so one hash lookup serves both cases.
    return marks_.try_emplace(tick, false).first->second;
}

void ReportedFrameSet::markReported(std::uint32_t tick) {
    std::lock_guard lock(mutex_);
    if (auto it = marks_.find(tick); it != marks_.end())
        it->second = true;
}

void ReportedFrameSet::resetMarks() {
    std::lock_guard lock(mutex_);
    for (auto& entry : marks_)
        entry.second = false;
}

std::size_t ReportedFrameSet::size() const {
    std::lock_guard lock(mutex_);
    return marks_.size();
}

} // namespace Vorel::common
