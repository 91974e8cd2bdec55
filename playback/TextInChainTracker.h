#pragma once
// The text-in chain of one partition (bank type 4); reads the current record's text on demand.
#include <cstdint>

#include "playback/RecordChainTracker.h"
#include "storage/banks/TextInReader.h"
#include "storage/records/BankType.h"
#include "storage/records/TextInRecord.h"

namespace Vorel {

class TextInChainTracker : public RecordChainTracker<TextInReader, TextInRecord, BankType::TEXT_IN> {
public:
    // Reads the current record's text into the buffer of bufferSize bytes; a failed read leaves the record
    // marked badText without text.
    bool readText(uint8_t* buffer, uint32_t bufferSize);
};

} // namespace Vorel
