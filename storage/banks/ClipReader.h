#pragma once

#include <array>
#include <cstdint>

#include "foundation/TimeRange.h"
#include "storage/banks/BankReader.h"
#include "storage/records/BankType.h"
#include "storage/records/ClipIndexSlot.h"
#include "storage/records/ClipRecord.h"

namespace Vorel {

// Presents the clip records of one clip bank (type 3) as one sequence ordered by clip end, merging its
// index slots, and leaves out the clips whose frames are no longer held.
class ClipReader : public BankReader {
public:
    static constexpr uint32_t maxSlots = ClipIndexSlot::maxSlots;

    ClipReader() : BankReader(3) {}

    using BankReader::hangOn;
    // The ranges are those of the frames the group still holds: time-lapse (type 5), event (type 6) and one
    // per channel for the pre-event types (preEvent may be null: no pre-event frames). False when an index
    // slot cannot be read (then marked index-damaged); a slot that does not fit the bank takes no part.
    bool hangOn(Bank* bank, bool fromFirst, const TimeRange& timeLapse, const TimeRange& event,
                const TimeRange* preEvent);
    const ClipRecord* current();
    const ClipRecord* moveToFirst();
    const ClipRecord* moveToLast();
    const ClipRecord* moveToNext();
    const ClipRecord* moveToPrev();

    bool openFiles(Bank* bank) override;
    void closeFiles() override;

    uint32_t capacity() const { return capacity_; }
    uint32_t slotCount() const { return slotCount_; }
    int currentSlot() const { return currentSlot_; }
    bool slotTakesPart(uint32_t slot) const { return slot < slotCount_ && takesPart_[slot]; }

private:
    enum Direction { none = 0, backward = 1, forward = 2 };

    bool failIndex(const char* source);
    void loadSlot(uint32_t slot, bool clamp);
    void filterSlot(uint32_t slot);
    void limitSlot(uint32_t slot, const Spot& spot);
    bool advanceSlot(uint32_t slot);  // one clip on, or exhausted
    bool stepBackSlot(uint32_t slot); // one clip back, or exhausted
    int earliestSlot() const;
    int latestSlot() const;
    const ClipRecord* currentOrNull() const;

    uint32_t capacity_ = 0;
    uint32_t slotCount_ = 0;
    std::array<ClipIndexSlot, maxSlots> slots_{};
    std::array<ClipRecord, maxSlots> records_{};
    std::array<uint32_t, maxSlots> readOffset_{};
    std::array<Spot, maxSlots> limit_{};
    std::array<bool, maxSlots> takesPart_{};
    std::array<bool, maxSlots> limited_{};
    std::array<bool, maxSlots> passed_{};
    std::array<bool, maxSlots> exhausted_{};
    int currentSlot_ = -1;
    Direction direction_ = none;
};

} // namespace Vorel
