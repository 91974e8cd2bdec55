#pragma once

#include "foundation/AgentRunner.h"
#include "foundation/Looper.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Vorel {

class SearchAgent;
class StorageGroup;

// The "Search" worker: runs one SearchAgent at a time on the open recording's storage group. Posting an
// agent asks the running one to stop; the newest posted agent runs as soon as the running one has
// returned (agents posted in between never run).
//
// The agent lock is held only to hand agents between the slots, never while an agent's code runs, so
// an agent's callbacks may post the next job and the UI never waits on a running job to post one.
class Search : public Looper, public AgentRunner {
public:
    static constexpr std::uint32_t defaultStopLimitMs = 10000;

    Search();
    // Stops the worker without limit if the owner has not (see shutdown()).
    ~Search() override;

    // setStorageGroup(group), then start the thread.
    bool startOn(StorageGroup* group);
    // Makes agent the pending job (replacing an earlier pending one) and stops the running one, or
    // wakes the sleeping worker.
    void startAgent(SearchAgent* agent) override;
    // Asks the running agent to stop and drops the pending one.
    void stopAgent() override;
    void stopAgent(SearchAgent* agent) override;
    bool holdsAgent(const SearchAgent* agent) const override;
    bool releaseAgent(SearchAgent* agent, std::uint32_t limitMs) override;
    // Drops the pending agent, stops the running one and waits (pumping the caller's events) at most
    // limitMs (0: no limit) until no agent code runs; then stores group. False when it gave up: the
    // running agent still uses the previous group, which the caller must then keep alive.
    bool setStorageGroup(StorageGroup* group, std::uint32_t limitMs = defaultStopLimitMs);
    // setStorageGroup(nullptr), quit and join, all within limitMs. False when it gave up: the worker is
    // then still running and the owner must keep this object (and the running agent) alive.
    bool shutdown(std::uint32_t limitMs = defaultStopLimitMs);

    StorageGroup* storageGroup() const override;
    // Whether an agent's code is running on the worker now.
    bool isBusy() const;

protected:
    void onLoop() override;

private:
    void leaveAgent(SearchAgent* agent);

    mutable std::mutex agentMutex_;
    std::condition_variable idle_;
    StorageGroup* group_ = nullptr;
    // The agent whose work is running; cleared before its end or exception report, so a stop request
    // never reaches an agent the worker has let go of.
    SearchAgent* running_ = nullptr;
    SearchAgent* pending_ = nullptr;
    // The agent whose code runs, up to and including its end or exception report.
    SearchAgent* active_ = nullptr;
    bool busy_ = false;
};

} // namespace Vorel
