/*
 * Runs the hand-shake between a job's owner and its working threads over one mutex and one
 * condition variable. The owner's calls change the pause, the cancel flag or the phase under the
 * lock and then notify; the work's waits sleep in waitUntilFree and look again when woken. Both
 * sides compete for the end by an exchange from Running, so a run ends only once.
 */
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
    // The phase test and the flag share one lock with claimEndUnlessPaused, which therefore either
    // sees this pause or has already ended the job, and the pause is refused.
    std::lock_guard hold(lock_);
    const Phase now = phase_.load();
    if (now == Phase::Ended || now == Phase::Stopped)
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
        // If the work has already ended, the exchange fails and the phase stays Ended, but the
        // pause is still lifted and waiters are woken.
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

bool JobControl::claimEndUnlessPaused(const std::function<bool()>& interrupted) {
    std::unique_lock hold(lock_);
    waitUntilFree(hold, interrupted);
    if (canceled_.load() || (interrupted && interrupted()))
        return false;
    Phase expected = Phase::Running;
    return phase_.compare_exchange_strong(expected, Phase::Ended);
}

// Reads paused_, so the caller must hold lock_. interrupted runs under that lock too and must not
// call a method here that takes it, such as paused().
bool JobControl::free(const std::function<bool()>& interrupted) const {
    return !paused_ || canceled_.load() || phase_.load() != Phase::Running || (interrupted && interrupted());
}

void JobControl::waitUntilFree(std::unique_lock<std::mutex>& hold, const std::function<bool()>& interrupted) {
    if (free(interrupted))
        return;
    // Counted under lock_; the wait then releases the lock, which lets holding() see the count.
    ++waiting_;
    changed_.wait(hold, [&] { return free(interrupted); });
    --waiting_;
}

bool JobControl::holding() const {
    std::lock_guard hold(lock_);
    return waiting_ > 0;
}

bool JobControl::waitWhilePaused(const std::function<bool()>& interrupted) {
    std::unique_lock hold(lock_);
    waitUntilFree(hold, interrupted);
    return !canceled_.load() && phase_.load() == Phase::Running && !(interrupted && interrupted());
}

void JobControl::wake() {
    {
        // Taken, so that a waiter between its look and its wait is not passed over.
        std::lock_guard hold(lock_);
    }
    changed_.notify_all();
}

bool JobControl::paused() const {
    std::lock_guard hold(lock_);
    return paused_;
}

} // namespace Vorel
