#pragma once

#include <cstdint>

namespace Vorel {

class SearchAgent;
class StorageGroup;

// What a job needs of the worker that runs it: the open group, posting itself and stopping itself. The
// "Search" worker is the one implementation in the program; tests run jobs on their own thread through
// another, so that a pass over a recording is deterministic.
class AgentRunner {
public:
    virtual ~AgentRunner() = default;

    virtual StorageGroup* storageGroup() const = 0;
    // Makes agent the pending job and asks the running one to stop.
    virtual void startAgent(SearchAgent* agent) = 0;
    // Asks the running job to stop and drops the pending one, whichever they are.
    virtual void stopAgent() = 0;
    // The same, limited to agent: it is asked to stop only when it runs and dropped only when it is
    // pending; any other job is left alone.
    virtual void stopAgent(SearchAgent* agent) = 0;
    // Whether the worker holds agent: pending, or any of its code (begin, work, end, exception report) runs.
    virtual bool holdsAgent(const SearchAgent* agent) const = 0;
    // stopAgent(agent), then waits at most limitMs (0: no limit) until the worker no longer holds it.
    // False when it gave up. Never call it from the agent's own code.
    virtual bool releaseAgent(SearchAgent* agent, std::uint32_t limitMs) = 0;
};

} // namespace Vorel
