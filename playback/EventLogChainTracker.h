#pragma once
// The event-log chain of one partition (bank type 2, 64-byte records read whole).
#include "playback/RecordChainTracker.h"
#include "storage/banks/EventLogReader.h"
#include "storage/records/BankType.h"
#include "storage/records/EventLogRecord.h"

namespace Vorel {

class EventLogChainTracker : public RecordChainTracker<EventLogReader, EventLogRecord, BankType::EVENT_LOG> {
};

} // namespace Vorel
