#pragma once

#include "foundation/AgentRunner.h"

namespace Vorel {

// A worker that runs posted jobs on the caller's own thread, one pass at a time, so that a Player's or
// loader's reports come in a fixed order without a second thread (the sample lister, tests, benchmarks).
class InlineRunner : public AgentRunner {
public:
    explicit InlineRunner(StorageGroup* group = nullptr) : group_(group) {}

    void setGroup(StorageGroup* group) { group_ = group; }
    StorageGroup* storageGroup() const override { return group_; }
    void startAgent(SearchAgent* agent) override;
    void stopAgent() override;
    void stopAgent(SearchAgent* agent) override;
    bool holdsAgent(const SearchAgent* agent) const override;
    // Nothing runs concurrently: the agent is let go at once unless its own code asks.
    bool releaseAgent(SearchAgent* agent, std::uint32_t limitMs) override;

    SearchAgent* pending() const { return pending_; }
    // Runs the pending job, if any, to its end. False when there was none.
    bool runPending();
    // Runs jobs until none is pending (at most `limit` passes); the number run.
    int runAll(int limit = 100);

private:
    StorageGroup* group_;
    SearchAgent* pending_ = nullptr;
    SearchAgent* running_ = nullptr;
};

} // namespace Vorel
