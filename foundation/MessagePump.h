#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace Vorel {

// Keeps a waiting thread's user interface alive. A thread that owns windows installs a hook that
// processes its pending events; waits that must not freeze that thread (SyncEvent::wait, Thread::join,
// the Search worker's bounded stops) call it at least every `interval` while they wait. Threads without
// a hook simply wait. Foundation itself knows nothing of the toolkit behind the hook.
class MessagePump {
public:
    using Hook = std::function<void()>;
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds interval{10};

    // Installs (or with an empty hook removes) the calling thread's hook.
    static void install(Hook hook);
    static bool installed();
    // Runs the calling thread's hook once, if it has one.
    static void pump();

    // Waits on cv until ready() holds or the deadline (none: no limit) passes, pumping the calling
    // thread's events meanwhile with the lock released. ready() is evaluated under the lock, last
    // once more after the deadline, so a signal that races the time-out is not lost. True when ready.
    template <class Ready>
    static bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          std::optional<Clock::time_point> deadline, Ready ready) {
        for (;;) {
            if (ready())
                return true;
            const bool pumping = installed();
            if (pumping) {
                lock.unlock();
                pump();
                lock.lock();
                if (ready())
                    return true;
            }
            const Clock::time_point now = Clock::now();
            if (deadline && now >= *deadline)
                return ready();
            if (pumping) {
                Clock::time_point wake = now + interval;
                if (deadline && *deadline < wake)
                    wake = *deadline;
                cv.wait_until(lock, wake);
            } else if (deadline) {
                cv.wait_until(lock, *deadline);
            } else {
                cv.wait(lock);
            }
        }
    }

    // A deadline `ms` milliseconds from now; 0 means no limit.
    static std::optional<Clock::time_point> deadlineAfter(std::uint32_t ms) {
        if (ms == 0)
            return std::nullopt;
        return Clock::now() + std::chrono::milliseconds(ms);
    }
};

} // namespace Vorel
