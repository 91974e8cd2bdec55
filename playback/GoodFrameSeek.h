#pragma once
// Positioning helpers of the searches that probe the frame walk by Spot (the scope finder and the spot
// loader). They never hand out a frame with a damage marker: an entry that failed to read carries another
// frame's header, and a frame whose data failed is never a bound or a target.
#include "foundation/SearchAgent.h"
#include "foundation/Spot.h"

namespace Vorel {

template <class FrameT>
bool isDamagedFrame(const FrameT& f) {
    return f.indexBad || f.dataBad;
}

// The first undamaged frame from the tracker's first frame onwards (fromFirst) or from its last frame
// backwards; null when there is none or a stop was asked for.
template <class FrameT, class TrackerT>
const FrameT* firstGoodFrame(TrackerT& tracker, bool fromFirst, const SearchAgent& agent) {
    const FrameT* f = fromFirst ? tracker.first() : tracker.last();
    while (f != nullptr && isDamagedFrame(*f)) {
        if (agent.isStopRequested())
            return nullptr;
        f = fromFirst ? tracker.next() : tracker.previous();
    }
    return f;
}

// The undamaged frame nearest to probe on the asked side: the first at or after it (forward) or the last at
// or before it (backward); null when there is none or a stop was asked for. onProbe(probe) runs before each
// positioning by Spot.
//
// A landing on a damaged entry may come from a binary search that met the damage and stopped short; the
// reader marks that bank damaged, so the next positioning searches it linearly and lands right. After at
// most maxProbes positionings the damaged entries left are walked over.
template <class FrameT, class TrackerT, class OnProbe>
const FrameT* seekGoodFrame(TrackerT& tracker, const Spot& probe, bool forward, const SearchAgent& agent,
                            OnProbe&& onProbe) {
    constexpr int maxProbes = 3;
    const FrameT* f = nullptr;
    for (int attempt = 0; attempt < maxProbes; ++attempt) {
        onProbe(probe);
        tracker.moveTo(probe, forward);
        // moveTo yields null across a gap but stands on the frame beyond it: read where it stands.
        f = tracker.current();
        if (f == nullptr || !f->indexBad)
            break;
    }
    // Also walks off a frame on the wrong side of the probe: past the end of the recording the tracker
    // stands on its nearest frame, which lies before a forward probe (after a backward one).
    while (f != nullptr && (isDamagedFrame(*f) || (forward ? f->time < probe : probe < f->time))) {
        if (agent.isStopRequested())
            return nullptr;
        f = forward ? tracker.next() : tracker.previous();
    }
    return f;
}

} // namespace Vorel
