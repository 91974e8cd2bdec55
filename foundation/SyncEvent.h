#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Vorel {

// A manual-reset event whose wait consumes the signal. Waiting keeps the calling thread's user
// interface alive through its MessagePump hook.
class SyncEvent {
public:
    SyncEvent() = default;
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    void set();
    void reset();
    bool isSet() const;

    // Waits until the event is set or timeoutMs (0: no limit) has passed, measured from the call, not
    // restarted by dispatched events. The signal is consumed in every case. True only when it timed
    // out; a set that races the time-out still counts as set.
    bool wait(std::uint32_t timeoutMs = 0);

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

} // namespace Vorel
