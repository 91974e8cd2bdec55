#pragma once
// A worker for tests that runs posted jobs on the test's own thread, one pass at a time, so that a
// Player's or loader's reports come in a fixed order.
#include "foundation/AgentRunner.h"
#include "foundation/SearchAgent.h"

namespace Vorel::playtest {

class InlineRunner : public AgentRunner {
public:
    explicit InlineRunner(StorageGroup* group = nullptr) : group_(group) {}

    void setGroup(StorageGroup* group) { group_ = group; }
    StorageGroup* storageGroup() const override { return group_; }
    void startAgent(SearchAgent* agent) override {
        pending_ = agent;
        if (running_ != nullptr)
            running_->requestStop();
    }
    void stopAgent() override {
        if (running_ != nullptr)
            running_->requestStop();
        pending_ = nullptr;
    }
    void stopAgent(SearchAgent* agent) override {
        if (running_ == agent && agent != nullptr)
            running_->requestStop();
        if (pending_ == agent)
            pending_ = nullptr;
    }
    bool holdsAgent(const SearchAgent* agent) const override {
        return agent != nullptr && (pending_ == agent || running_ == agent);
    }
    // Nothing runs concurrently: the agent is let go at once unless its own code asks.
    bool releaseAgent(SearchAgent* agent, std::uint32_t) override {
        stopAgent(agent);
        return !holdsAgent(agent);
    }

    SearchAgent* pending() const { return pending_; }
    // Runs the pending job, if any, to its end. False when there was none.
    bool runPending() {
        SearchAgent* agent = pending_;
        if (agent == nullptr)
            return false;
        pending_ = nullptr;
        running_ = agent;
        agent->run(group_);
        running_ = nullptr;
        return true;
    }
    // Runs jobs until none is pending (at most `limit` passes); the number run.
    int runAll(int limit = 100) {
        int n = 0;
        while (n < limit && runPending())
            ++n;
        return n;
    }

private:
    StorageGroup* group_;
    SearchAgent* pending_ = nullptr;
    SearchAgent* running_ = nullptr;
};

} // namespace Vorel::playtest
