#pragma once

#include "foundation/Thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Vorel {

// A thread that repeats onLoop() until asked to quit, and can sleep between passes. All state changes
// go through one mutex; quit is final for the current run (pause and resume cannot undo it).
class Looper : public Thread {
public:
    enum State { Idle = 0, Running = 1, Paused = 2, Quit = 3 };

    Looper(const char* name, int option1 = 0, int option2 = 0) : Thread(name, option1, option2) {}

    State state() const { return state_.load(); }
    // Running -> Paused: the next pass waits until resume() or quit. Otherwise nothing.
    void pause();
    // Paused -> Running, waking the loop. Otherwise nothing.
    void resume();

protected:
    void onStart() override;
    void run() override;
    void onQuit() override;
    virtual void onLoop() = 0;

private:
    // One pass: sleeps while paused, then one onLoop() unless quit. False once quit.
    bool step();
    void setState(State s);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<State> state_{Idle};
};

} // namespace Vorel
