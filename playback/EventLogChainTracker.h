#pragma once
// The event-log chain of one partition (bank type 2, 64-byte records read whole).
#include "playback/RecordChainTracker.h"
#include "storage/BankType.h"
#include "storage/EventLogReader.h"
#include "storage/EventLogRecord.h"

namespace Vorel {

class EventLogChainTracker : public RecordChainTracker<EventLogReader, EventLogRecord, BankType::EVENT_LOG> {
};

} // namespace Vorel
