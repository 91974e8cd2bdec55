#pragma once
// The screen view's lock: a recursive mutex that knows the thread holding it, so that code which must
// never run under it (the pipeline's flush, which waits for a show that holds it) can check.

#include <atomic>
#include <mutex>
#include <thread>

namespace Vorel {

class ViewLock {
public:
    void lock() {
        mutex_.lock();
        if (depth_++ == 0)
            owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    bool try_lock() {
        if (!mutex_.try_lock())
            return false;
        if (depth_++ == 0)
            owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    void unlock() {
        if (--depth_ == 0)
            owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    // Whether the calling thread holds the lock. Only the holder writes the owner, so the answer is exact
    // for the calling thread.
    bool heldByThisThread() const {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::recursive_mutex mutex_;
    int depth_ = 0; // under mutex_
    std::atomic<std::thread::id> owner_{};
};

} // namespace Vorel
