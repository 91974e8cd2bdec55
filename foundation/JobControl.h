#pragma once

// The control of one export job, shared by its owner (the UI thread) and the threads that do its work.
// The owner pauses it while it asks whether to stop, cancels it (the work ends at its next look and
// reports that it was canceled) or stops it (the owner ends the job itself and takes over its end: the
// work reports nothing). The job's life is one phase, changed only by compare-and-exchange, so exactly
// one of the work's own end (claimEnd) and the owner's stop wins:
//   Idle -> Running (begin) -> Ended (claimEnd: the work's end, which makes the job's one report)
//                           -> Stopped (stop: the owner's end; the work's end then reports nothing)
// A cancel applies to the running job only, a pause to any job whose end is not under way; begin clears
// both. Waiting while paused blocks on a condition variable, woken by resume, cancel and stop.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace Vorel {

class JobControl {
public:
    enum class Phase { Idle, Running, Ended, Stopped };

    JobControl() = default;
    JobControl(const JobControl&) = delete;
    JobControl& operator=(const JobControl&) = delete;

    // A new run: Running, neither paused nor canceled.
    void begin();
    // Back to Idle once the run is over (its end claimed or stopped and the work let go).
    void reset();

    // The owner's pause: the work holds at its next look (a job not begun yet holds from its start).
    // False once the job's end is under way (claimed or stopped): there is nothing left to hold.
    bool pause();
    void resume();
    // The owner's cancel: the work ends at its next look, as canceled (a pause is lifted).
    void cancel();
    // The owner's end of the job: true when it took the job's end (the job was running: its work reports
    // nothing from now on), false when the work's own end came first or nothing ran.
    bool stop();
    // The work's own end: true when it may make its report (the job was running), false when a stop came
    // first.
    bool claimEnd();
    // The same once no pause holds the job: waits while paused, then claims the end under the pause's
    // lock, so that a pause asked for afterwards is refused. False when canceled, stopped or interrupted
    // meanwhile.
    bool claimEndUnlessPaused(const std::function<bool()>& interrupted = {});

    // Waits while paused; false (at once) when the job was canceled, does not run any more, or
    // interrupted (a condition of the caller's, such as its worker's stop request) holds.
    bool waitWhilePaused(const std::function<bool()>& interrupted = {});
    // Wakes the waits to look at their interrupted condition again (call it after that changed).
    void wake();

    // A wait is blocked on the pause now (the work holds where it was).
    bool holding() const;
    Phase phase() const { return phase_.load(); }
    bool running() const { return phase_.load() == Phase::Running; }
    bool paused() const;
    bool canceled() const { return canceled_.load(); }
    // Canceled, or no longer running: the work goes no further.
    bool stopAsked() const { return canceled_.load() || !running(); }

private:
    // Under lock_: nothing holds a wait any more.
    bool free(const std::function<bool()>& interrupted) const;
    void waitUntilFree(std::unique_lock<std::mutex>& hold, const std::function<bool()>& interrupted);

    std::atomic<Phase> phase_{Phase::Idle};
    std::atomic<bool> canceled_{false};
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool paused_ = false;
    int waiting_ = 0; // waits blocked on the pause
};

} // namespace Vorel
