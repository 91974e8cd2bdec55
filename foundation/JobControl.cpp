#include "foundation/JobControl.h"

namespace Vorel {

void JobControl::begin() {
    {
        std::lock_guard hold(lock_);
        paused_ = false;
        canceled_ = false;
        phase_ = Phase::Running;
    }
    changed_.notify_all();
}

void JobControl::reset() {
    {
        std::lock_guard hold(lock_);
        paused_ = false;
        canceled_ = false;
        phase_ = Phase::Idle;
    }
    changed_.notify_all();
}

bool JobControl::pause() {
    std::lock_guard hold(lock_);
    if (phase_.load() != Phase::Running)
        return false;
    paused_ = true;
    return true;
}

void JobControl::resume() {
    {
        std::lock_guard hold(lock_);
        paused_ = false;
    }
    changed_.notify_all();
}

void JobControl::cancel() {
    {
        std::lock_guard hold(lock_);
        if (phase_.load() != Phase::Running)
            return;
        canceled_ = true;
        paused_ = false;
    }
    changed_.notify_all();
}

bool JobControl::stop() {
    bool took = false;
    {
        // Under the lock, so that a waiter that has just looked at the phase is woken, not missed.
        std::lock_guard hold(lock_);
        Phase expected = Phase::Running;
        took = phase_.compare_exchange_strong(expected, Phase::Stopped);
        paused_ = false;
    }
    changed_.notify_all();
    return took;
}

bool JobControl::claimEnd() {
    Phase expected = Phase::Running;
    return phase_.compare_exchange_strong(expected, Phase::Ended);
}

bool JobControl::waitWhilePaused() {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [this] { return !paused_ || canceled_.load() || phase_.load() != Phase::Running; });
    return !canceled_.load() && phase_.load() == Phase::Running;
}

bool JobControl::paused() const {
    std::lock_guard hold(lock_);
    return paused_;
}

} // namespace Vorel
