/*
 * Drives a loop that can be paused: run() repeats step() until the state is Quit. pause() and
 * resume() each act from one state only, so neither can undo a quit.
 */
#include "foundation/Looper.h"

namespace Vorel {

// Callers hold mutex_, so a change cannot slip in between step()'s test and its sleep.
void Looper::setState(State s) {
    state_.store(s);
    wake_.notify_all();
}

void Looper::pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.load() == Running)
        setState(Paused);
}

void Looper::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.load() == Paused)
        setState(Running);
}

void Looper::onStart() {
    std::lock_guard<std::mutex> lock(mutex_);
    setState(Running);
}

void Looper::onQuit() {
    std::lock_guard<std::mutex> lock(mutex_);
    setState(Quit);
}

bool Looper::step() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return state_.load() != Paused; });
        if (state_.load() == Quit)
            return false;
    }
    // Called with the mutex released, so onLoop() may itself call pause().
    onLoop();
    return true;
}

void Looper::run() {
    while (step()) {
    }
    std::lock_guard<std::mutex> lock(mutex_);
    setState(Idle);
}

} // namespace Vorel
