#pragma once
// Walks the 64-byte event-log records of a storage group in Spot order.
#include "playback/EventLogChainTracker.h"
#include "playback/RecordTracker.h"
#include "storage/records/EventLogRecord.h"

namespace Vorel {

class EventLogTracker : public RecordTracker<EventLogChainTracker, EventLogRecord> {
public:
    EventLogTracker() = default;
    ~EventLogTracker() override;
};

} // namespace Vorel
