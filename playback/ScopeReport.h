#pragma once
// What a scope finder tells its owner at the end of a run.
#include "foundation/TimeRange.h"

namespace Vorel {

class Exception;

class ScopeReport {
public:
    virtual ~ScopeReport() = default;
    // The run is over: count scopes of real recording (0 to 100). A stopped run reports none and stopped
    // true, so a cut-short search never passes for a full one.
    virtual void scopesFound(const TimeRange* scopes, int count, bool stopped) = 0;
    // The run failed; no scopes are reported for it.
    virtual void scopeSearchFailed(const Exception& error) = 0;
};

} // namespace Vorel
