/*
 * Runs a virtual body on its own std::thread and tracks its life in two ways. starting_ and
 * threadId_ together answer isAlive(), while the finished_ latch lets join() wait with a time
 * limit. start() resets the latch before the new thread exists, and threadProc sets it as its last
 * step. quit() only calls the onQuit hook, so ending the body is up to the derived class.
 */
#include "foundation/Thread.h"

#include "foundation/MessagePump.h"
#include "foundation/ThreadRegistry.h"
#include "foundation/Trace.h"

#include <cstring>
#include <exception>
#include <system_error>
#include <unistd.h>

namespace Vorel {

Thread::Thread(const char* name, int option1, int option2) : option1_(option1), option2_(option2) {
    // Copies at most 31 bytes; the array starts zeroed, so the last byte still ends the string.
    if (name != nullptr)
        std::memcpy(name_, name, strnlen(name, maxNameLength));
}

Thread::~Thread() {
    if (!thread_.joinable())
        return;
    if (isAlive()) {
        // The owner should have stopped the thread; waiting is still better than freeing the object
        // under it.
        Trace::warn("Thread[\"%s\"] destroyed while running; waiting for it\n", name_);
        quit();
    }
    // A thread cannot join itself, and destroying a joinable std::thread ends the program, so it
    // is detached here.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        return;
    }
    thread_.join();
}

bool Thread::start() {
    if (isAlive())
        return false;
    if (thread_.joinable())
        thread_.join(); // an earlier body has returned: collect it
    {
        std::lock_guard<std::mutex> lock(finishMutex_);
        finished_ = false;
    }
    // Set before the thread exists, so isAlive() is already true in onStart and until the body has
    // stored its id.
    starting_.store(true);
    onStart();
    try {
        thread_ = std::thread(&Thread::threadProc, this);
    } catch (const std::system_error& e) {
        Trace::warn("Thread[\"%s\"] cannot start: %s\n", name_, e.what());
        // Undoes the marks made above, so isAlive() is false again and a later start() is not
        // refused.
        starting_.store(false);
        std::lock_guard<std::mutex> lock(finishMutex_);
        finished_ = true;
        return false;
    }
    return true;
}

void Thread::threadProc() {
    // The id is stored before starting_ is cleared, so isAlive() has no moment in between where it
    // reads false.
    threadId_.store(static_cast<int>(gettid()));
    starting_.store(false);
    ThreadRegistry::add(this);
    try {
        onBegin();
        run();
        onEnd();
    } catch (const std::exception& e) {
        Trace::warn("Thread[\"%s\"] ended by an exception: %s\n", name_, e.what());
    } catch (...) {
        Trace::warn("Thread[\"%s\"] ended by an exception\n", name_);
    }
    ThreadRegistry::remove(this);
    // The id and the latch change under one lock, so a joiner that sees finished_ also finds the
    // thread no longer alive.
    std::lock_guard<std::mutex> lock(finishMutex_);
    threadId_.store(0);
    finished_ = true;
    finishCv_.notify_all();
}

bool Thread::isAlive() const {
    return starting_.load() || threadId_.load() != 0;
}

void Thread::quit() {
    if (!isAlive())
        return;
    Trace::print("Thread[\"%s\"] is quit-requested\n", name_);
    onQuit();
}

bool Thread::join(std::uint32_t timeoutMs) {
    if (!thread_.joinable())
        return true;
    if (thread_.get_id() == std::this_thread::get_id())
        return false;
    Trace::print("Thread[\"%s\"] is joining...\n", name_);
    {
        // std::thread::join has no time limit and dispatches no events, so the wait is on the
        // latch instead.
        std::unique_lock<std::mutex> lock(finishMutex_);
        if (!MessagePump::waitUntil(lock, finishCv_, MessagePump::deadlineAfter(timeoutMs),
                                    [this] { return finished_; })) {
            Trace::print("Thread[\"%s\"] is joining...timed out\n", name_);
            return false;
        }
    }
    // The body has returned by now, so this waits only for the thread's last few steps.
    thread_.join();
    Trace::print("Thread[\"%s\"] is joining...done\n", name_);
    return true;
}

} // namespace Vorel
