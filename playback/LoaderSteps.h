#pragma once
// Steps the loaders share: the frame range cut to what was asked, a walk that always lets its tracker go,
// and the report of a failed walk.
#include "foundation/Exception.h"
#include "foundation/TimeRange.h"
#include "foundation/Trace.h"
#include "playback/LoaderSink.h"
#include "storage/model/StorageGroup.h"

namespace Vorel {

// The group's frame range cut to request (an invalid bound of request leaves that side as it is). False
// when there is no group or it holds no frames.
inline bool requestedFrameRange(const StorageGroup* group, const TimeRange& request, TimeRange& r) {
    if (group == nullptr)
        return false;
    r = group->frameRange();
    if (!r.begin.isValid() || !r.end.isValid())
        return false;
    if (request.begin.isValid() && r.begin < request.begin)
        r.begin = request.begin;
    if (request.end.isValid() && request.end < r.end)
        r.end = request.end;
    return true;
}

// Runs walk (which attaches and opens tracker), then closes and detaches the tracker, also when walk
// throws; the exception goes on.
template <class Tracker, class Walk>
void walkThenRelease(Tracker& tracker, Walk&& walk) {
    try {
        walk();
        tracker.close();
        tracker.detach();
    } catch (...) {
        tracker.close();
        tracker.detach();
        throw;
    }
}

// A walk that failed: logged under what ("ClipLoader: walk"), and the job reported over, incomplete.
inline void reportWalkFailed(LoaderSink* sink, const char* what, const Exception& error) {
    Trace::warn("%s failed: %s %s\n", what, error.name(), error.message());
    if (sink != nullptr)
        sink->loaded(false);
}

} // namespace Vorel
