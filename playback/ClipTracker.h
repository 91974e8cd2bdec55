#pragma once
// Walks the clip records of a storage group: its partitions in time order that hold both clip banks and
// frames, inside each the clip banks in list order, each bank's clips ordered by their end.
#include "foundation/Spot.h"
#include "playback/ClipChainTracker.h"
#include "playback/RecordTracker.h"
#include "storage/records/ClipRecord.h"

namespace Vorel {

class ClipTracker : public RecordTracker<ClipChainTracker, ClipRecord> {
public:
    ClipTracker() = default;
    ~ClipTracker() override;

    // Clips are walked, not searched.
    const ClipRecord* moveTo(const Spot&, bool) = delete;
};

} // namespace Vorel
