/*
 * Keeps one flag under a mutex, with set() waking all waiters and wait() clearing the flag before
 * it releases the lock. When several threads wait, one set() therefore normally satisfies only the
 * first to get the lock.
 */
#include "foundation/SyncEvent.h"

#include "foundation/MessagePump.h"

namespace Vorel {

void SyncEvent::set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    cv_.notify_all();
}

void SyncEvent::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

bool SyncEvent::isSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
}

bool SyncEvent::wait(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool set = MessagePump::waitUntil(lock, cv_, MessagePump::deadlineAfter(timeoutMs),
                                            [this] { return signalled_; });
    signalled_ = false;
    return !set;
}

} // namespace Vorel
