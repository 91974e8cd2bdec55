#pragma once

#include <atomic>
#include <exception>

namespace Vorel {

class Exception;
class Search;
class StorageGroup;

// One job for the "Search" worker: begin, work and end, with a stop request that the work polls at every
// record. The agent is owned by whoever posts it; the worker borrows it from taking it up until it has
// returned from the agent's end (or exception) report. The owner frees an agent only once the worker no
// longer has it (Search::isBusy() false, or after Search::setStorageGroup or shutdown succeeded).
class SearchAgent {
public:
    SearchAgent() = default;
    SearchAgent(const SearchAgent&) = delete;
    SearchAgent& operator=(const SearchAgent&) = delete;
    virtual ~SearchAgent() = default;

    // Takes the group, clears the stop request, marks the agent running and calls onBegin. The agent
    // counts as running from before onBegin, so a stop asked for during onBegin is not lost.
    void start(StorageGroup* group);
    // Marks the agent no longer running, calls onEnd, then clears the stop request and the group.
    void finish();
    // The whole job on the calling thread (start, searchFunc, finish). Any exception thrown by a step
    // skips the remaining steps and goes to onException; the agent is then left not running.
    void run(StorageGroup* group);

    // Sets the stop request when the agent is running; otherwise nothing.
    void requestStop();
    bool isStopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }
    bool isRunning() const { return running_.load(); }
    StorageGroup* storageGroup() const { return group_.load(); }

protected:
    virtual void onBegin() {}
    virtual void searchFunc() = 0;
    virtual void onEnd() {}
    // Any exception of the job: a Vorel::Exception as thrown; a std::exception or anything else is
    // wrapped into one (name "std::exception" with the text as message, or "unknown exception").
    virtual void onException(Exception& error) { (void)error; }
    // Right after requestStop set the stop request (on the caller's thread): an agent that waits on a
    // condition of its own wakes there.
    virtual void onStopRequested() {}

private:
    friend class Search;

    // Start without onBegin (the worker calls it while it still holds its agent lock).
    void arm(StorageGroup* group);
    // Clears both flags and the group after an exception.
    void abandon();
    // Reports the exception in flight: abandon(), then onException. An exception escaping
    // onException itself is logged and dropped, so it cannot end the worker.
    void fail(std::exception_ptr error);

    std::atomic<StorageGroup*> group_{nullptr};
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
};

} // namespace Vorel
