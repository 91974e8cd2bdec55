#pragma once

#include <array>
#include <cstdint>

#include "storage/banks/BankWriter.h"
#include "storage/records/BankType.h"
#include "storage/records/ClipIndexSlot.h"
#include "storage/records/ClipRecord.h"

namespace Vorel {

// Appends clip records to a clip bank: each frame bank's clips go to an index slot of their own, which owns
// one segment of the data file.
class ClipWriter : public BankWriter {
public:
    static constexpr uint32_t maxSlots = ClipIndexSlot::maxSlots;

    ClipWriter() : BankWriter(BankType::CLIP) {}

    // An existing bank must have consistent slots; false (hung off) otherwise.
    bool hangOnPartition(Partition* partition, Bank* bank) override;
    // Rewrites the changed slots, then flushes. Nothing to do when nothing changed.
    bool flush(bool rewriteRecord) override;
    // Stores the clip unless its slot already holds it (true in both cases). False when no slot can take
    // the clip or a write fails.
    bool writeClip(const ClipRecord& clip);
    // The slot the clip would go to, or -1.
    int chooseSlot(const ClipRecord& clip) const;

    bool openFiles(Bank* bank) override;
    void closeFiles() override;

    uint32_t capacity() const { return capacity_; }
    uint32_t slotCount() const { return slotCount_; }
    const ClipIndexSlot& slot(uint32_t i) const { return slots_[i]; }

private:
    bool slotHasRoom(const ClipIndexSlot& slot) const;

    std::array<ClipIndexSlot, maxSlots> slots_{};
    uint32_t capacity_ = 0;
    uint32_t slotCount_ = 0;
    // Slot last used for each frame bank kind, -1 for none.
    std::array<int, BankType::PRE_EVENT_LAST + 1> lastSlotOfKind_{};
    bool dirty_ = false;
};

} // namespace Vorel
