#pragma once
// Walks the recorded-time banks (type 39) of consecutive partitions through one reader and merges the hour
// records of one unit (month, day or hour) into the current cell. The earliest begin of each frame type,
// collected before walking, lets the reader drop the marks of hours whose frames are gone.
#include <array>
#include <cstdint>

#include "foundation/Spot.h"
#include "foundation/TimeRange.h"
#include "storage/banks/RecTimeReader.h"
#include "storage/model/Partition.h"
#include "storage/model/StorageGroup.h"
#include "storage/records/BankType.h"
#include "storage/records/RecTime.h"

namespace Vorel {

class RecTimeChainTracker {
public:
    // Earliest-begin slots: time-lapse (type 5), event (type 6), then camera n's pre-event frames (7 + n).
    static constexpr unsigned slotCount = BankType::PRE_EVENT_LAST - BankType::TIME_LAPSE + 1;

    RecTimeChainTracker() = default;
    ~RecTimeChainTracker();
    RecTimeChainTracker(const RecTimeChainTracker&) = delete;
    RecTimeChainTracker& operator=(const RecTimeChainTracker&) = delete;

    void attach(StorageGroup* group, bool useReadCache);
    const RecTime* open(bool fromFirst);
    void close();
    void detach();
    void setUnit(uint8_t unit) { cell_.unit = unit; }
    uint8_t unit() const { return cell_.unit; }

    const RecTime* first();
    const RecTime* last();
    const RecTime* next();
    const RecTime* previous();
    // The cell of the spot's unit, or null; the chain then stands on the nearest recorded unit beyond a gap
    // (forward) or before it (backward), which current gives.
    const RecTime* moveTo(const Spot& spot, bool forward);
    const RecTime* current();

    // Where the frames of each type still begin, over every partition of the group in order.
    void collectFrameRanges();
    void noteEarliest(unsigned slot, const Spot& spot);

    const Spot& earliest(unsigned slot) const { return earliest_[slot]; }
    const TimeRange& coveredRange() const { return covered_; }
    bool isOpen() const { return open_; }
    Partition* partition() const { return partition_; }

private:
    // The first rec-time bank that ends at or after the covered begin (setting the partition), or null.
    Bank* firstBank();
    Bank* lastBank();
    // Hang the reader on the following (preceding) bank that gives a record, from its first (last) record;
    // false, with the reader where it was, when there is none.
    bool nextBank();
    bool previousBank();
    // Hangs the reader on the bank at its first (last) record; false when the reader refuses it.
    bool hangOnBank(Bank* bank, bool fromFirst);
    // The rec-time bank after (before) bank in the walk order of the group, and its partition.
    Bank* followingBank(Bank* bank, Partition*& partition) const;
    Bank* precedingBank(Bank* bank, Partition*& partition) const;
    const RecTime* loadUnit(bool forward);
    bool step(bool forward);
    Spot nextUnitStart(const Spot& spot) const;
    static Spot truncateToHour(const Spot& spot) { return truncateSpot(spot, RecTime::HOUR); }
    Spot unitOf(const Spot& spot) const { return truncateSpot(spot, cell_.unit); }
    // The hour record the reader stands on, or null.
    const RecHour::Index* record();

    StorageGroup* group_ = nullptr;
    Partition* partition_ = nullptr;
    Bank* bank_ = nullptr; // the bank the reader was last hung on
    bool open_ = false;
    std::array<Spot, slotCount> earliest_{};
    TimeRange covered_;
    RecTimeReader reader_;
    RecTime cell_{RecTime::HOUR};
};

} // namespace Vorel
