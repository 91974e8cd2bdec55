#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Vorel {

// A named thread whose body is the virtual run(). Hooks: onStart (in the starting thread), onBegin and
// onEnd (in the new thread around run), onQuit (in the thread that asks it to quit). Every running
// body is listed in the ThreadRegistry.
//
// The owner stops the thread (quit, then join) before destroying the object; a derived class whose
// run() uses its own members must do that in its own destructor. After its body has returned the
// thread touches the object only to mark itself finished.
class Thread {
public:
    static constexpr int maxNameLength = 31;

    Thread(const char* name, int option1 = 0, int option2 = 0);
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread();

    // Starts the body; refused (false) while the thread is still alive or when no thread can be made.
    bool start();
    // True from start() until the body has returned and the thread has unregistered.
    bool isAlive() const;
    // Asks a live thread to end (onQuit); does nothing for a thread that is not alive.
    void quit();
    // Waits, pumping the caller's events, until the body has returned: true then (and at once for a
    // thread that never started or has ended). False when timeoutMs (0: no limit) passed first, or when
    // a thread tries to join itself; the thread is left running.
    bool join(std::uint32_t timeoutMs = 0);

    const char* name() const { return name_; }
    int option1() const { return option1_; }
    int option2() const { return option2_; }
    // The system thread id while the body runs, else 0.
    int threadId() const { return threadId_.load(); }

protected:
    virtual void onStart() {}
    virtual void onBegin() {}
    virtual void run() = 0;
    virtual void onQuit() {}
    virtual void onEnd() {}

private:
    void threadProc();

    char name_[maxNameLength + 1] = {};
    int option1_;
    int option2_;
    std::atomic<bool> starting_{false};
    std::atomic<int> threadId_{0};
    std::thread thread_;
    // The finished latch: set when the body has returned, reset only by start().
    std::mutex finishMutex_;
    std::condition_variable finishCv_;
    bool finished_ = false;
};

} // namespace Vorel
