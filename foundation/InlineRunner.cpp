/*
 * Runs jobs on the calling thread: startAgent only stores one, and runPending or runAll later runs
 * it.
 */
#include "foundation/InlineRunner.h"

#include "foundation/SearchAgent.h"

namespace Vorel {

void InlineRunner::startAgent(SearchAgent* agent) {
    pending_ = agent;
    if (running_ != nullptr)
        running_->requestStop();
}

void InlineRunner::stopAgent() {
    if (running_ != nullptr)
        running_->requestStop();
    pending_ = nullptr;
}

void InlineRunner::stopAgent(SearchAgent* agent) {
    if (running_ == agent && agent != nullptr)
        running_->requestStop();
    if (pending_ == agent)
        pending_ = nullptr;
}

bool InlineRunner::holdsAgent(const SearchAgent* agent) const {
    return agent != nullptr && (pending_ == agent || running_ == agent);
}

// There is nothing to wait for on one thread: false means the call came from inside the agent's
// own run.
bool InlineRunner::releaseAgent(SearchAgent* agent, std::uint32_t) {
    stopAgent(agent);
    return !holdsAgent(agent);
}

bool InlineRunner::runPending() {
    SearchAgent* agent = pending_;
    if (agent == nullptr)
        return false;
    // Emptied first, so a job posted during the run stays pending.
    pending_ = nullptr;
    running_ = agent;
    agent->run(group_);
    running_ = nullptr;
    return true;
}

// The limit ends a chain of jobs that keep posting the next.
int InlineRunner::runAll(int limit) {
    int n = 0;
    while (n < limit && runPending())
        ++n;
    return n;
}

} // namespace Vorel
