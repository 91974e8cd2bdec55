/*
 * Hands agents from the posting threads to one worker through slots guarded by agentMutex_. A
 * posted agent waits in pending_ until onLoop moves it to running_ and active_ and runs its steps
 * with the lock released. running_ is cleared before the end or exception report and active_ after
 * it, so stop requests use the first and waits for release use the second. Each finished job
 * signals idle_, on which releaseAgent and setStorageGroup wait.
 */
#include "foundation/Search.h"

#include "foundation/MessagePump.h"
#include "foundation/SearchAgent.h"
#include "foundation/Trace.h"

#include <chrono>
#include <exception>

namespace Vorel {

Search::Search() : Looper("Search", 99, 1) {}

Search::~Search() {
    // The worker uses this object's slots and lock, so it has to end before they are destroyed; a
    // limit of 0 waits as long as that takes.
    if (isAlive()) {
        Trace::warn("Search worker destroyed while running; waiting for it\n");
        shutdown(0);
    }
}

bool Search::startOn(StorageGroup* group) {
    setStorageGroup(group);
    return start();
}

void Search::startAgent(SearchAgent* agent) {
    std::lock_guard<std::mutex> lock(agentMutex_);
    pending_ = agent;
    // During an agent's end report running_ is already null, so a job posted from there takes the
    // resume branch and waits in pending_ until the worker's next pass.
    if (running_ != nullptr)
        running_->requestStop();
    else
        resume();
}

void Search::stopAgent() {
    std::lock_guard<std::mutex> lock(agentMutex_);
    if (running_ != nullptr)
        running_->requestStop();
    pending_ = nullptr;
}

void Search::stopAgent(SearchAgent* agent) {
    std::lock_guard<std::mutex> lock(agentMutex_);
    if (agent == nullptr)
        return;
    if (running_ == agent)
        running_->requestStop();
    if (pending_ == agent)
        pending_ = nullptr;
}

bool Search::holdsAgent(const SearchAgent* agent) const {
    std::lock_guard<std::mutex> lock(agentMutex_);
    return agent != nullptr && (pending_ == agent || active_ == agent);
}

bool Search::releaseAgent(SearchAgent* agent, std::uint32_t limitMs) {
    std::unique_lock<std::mutex> lock(agentMutex_);
    if (agent == nullptr)
        return true;
    if (running_ == agent)
        running_->requestStop();
    if (pending_ == agent)
        pending_ = nullptr;
    // Tests active_ rather than running_, since the agent's code still runs during its report.
    // pending_ is tested too, because the wait gives up the lock and the agent could be posted
    // again meanwhile.
    return MessagePump::waitUntil(lock, idle_, MessagePump::deadlineAfter(limitMs),
                                  [this, agent] { return active_ != agent && pending_ != agent; });
}

bool Search::setStorageGroup(StorageGroup* group, std::uint32_t limitMs) {
    std::unique_lock<std::mutex> lock(agentMutex_);
    pending_ = nullptr;
    if (running_ != nullptr)
        running_->requestStop();
    const bool idle =
        MessagePump::waitUntil(lock, idle_, MessagePump::deadlineAfter(limitMs), [this] { return !busy_; });
    // Stored even after a time-out: the running agent keeps the group that arm() gave it, and only
    // later agents get the new one.
    group_ = group;
    if (!idle)
        Trace::warn("Search::setStorageGroup(): the running job did not stop within %u ms\n", limitMs);
    return idle;
}

bool Search::shutdown(std::uint32_t limitMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point begin = Clock::now();
    bool stopped = setStorageGroup(nullptr, limitMs);
    quit();
    std::uint32_t left = 0;
    if (limitMs != 0) {
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
        // join() takes 0 as no limit, so a used-up budget becomes 1 ms. With a limit of 10000,
        // 4000 ms spent leaves 6000, and 10000 spent leaves 1.
        left = spent >= limitMs ? 1 : static_cast<std::uint32_t>(limitMs - spent);
    }
    if (!join(left)) {
        Trace::warn("Search::shutdown(): the worker did not end within %u ms; left running\n", limitMs);
        stopped = false;
    }
    return stopped;
}

StorageGroup* Search::storageGroup() const {
    std::lock_guard<std::mutex> lock(agentMutex_);
    return group_;
}

bool Search::isBusy() const {
    std::lock_guard<std::mutex> lock(agentMutex_);
    return busy_;
}

void Search::leaveAgent(SearchAgent* agent) {
    std::lock_guard<std::mutex> lock(agentMutex_);
    if (running_ == agent)
        running_ = nullptr;
}

void Search::onLoop() {
    SearchAgent* agent = nullptr;
    {
        std::lock_guard<std::mutex> lock(agentMutex_);
        // Pausing under the lock keeps a post from slipping in between the test and the pause,
        // where its resume() would come too early and be lost.
        if (pending_ == nullptr) {
            pause();
            return;
        }
        agent = pending_;
        pending_ = nullptr;
        running_ = agent;
        active_ = agent;
        busy_ = true;
        // Arming clears the stop request, so it has to happen before the lock is released;
        // otherwise a stop sent through running_ could be wiped out.
        agent->arm(group_);
    }

    try {
        agent->onBegin();
        agent->searchFunc();
        // Let go before finish(), so that a job posted from onEnd does not send a stop to the
        // agent that is just ending.
        leaveAgent(agent);
        agent->finish();
    } catch (...) {
        // Harmless when finish() threw and the agent was already let go, as leaveAgent changes
        // running_ only if it still holds this agent.
        leaveAgent(agent);
        agent->fail(std::current_exception());
    }

    std::lock_guard<std::mutex> lock(agentMutex_);
    busy_ = false;
    active_ = nullptr;
    idle_.notify_all();
}

} // namespace Vorel
