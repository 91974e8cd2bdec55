#pragma once
// The clip chain of one partition (bank type 3). On hanging on it collects the time ranges of the frames
// the partition still holds per frame-bank type, so that each clip reader leaves out the clips whose frames
// are gone.
#include <array>

#include "foundation/TimeRange.h"
#include "playback/RecordChainTracker.h"
#include "storage/banks/ClipReader.h"
#include "storage/records/BankType.h"
#include "storage/records/ClipRecord.h"

namespace Vorel {

class ClipChainTracker : public RecordChainTracker<ClipReader, ClipRecord, BankType::CLIP> {
public:
    using Base = RecordChainTracker<ClipReader, ClipRecord, BankType::CLIP>;

    // Clips are walked only where there are frames to play them from.
    static bool qualifies(const Partition* partition) {
        return Base::qualifies(partition) && partition->hasFrames();
    }

    void attach(StorageGroup* group, bool useReadCache);
    const ClipRecord* hangOn(Partition* partition, bool forward);
    // The frame ranges of the partition, per frame-bank type: from its list's head begin to its tail end.
    void collectFrameRanges(const Partition* partition);

    const TimeRange& timeLapseRange() const { return timeLapse_; }
    const TimeRange& eventRange() const { return event_; }
    const TimeRange& preEventRange(unsigned channel) const { return preEvent_[channel]; }

protected:
    bool hangReader(Bank* bank, bool fromFirst) override;

private:
    void invalidateRanges();

    TimeRange timeLapse_;
    TimeRange event_;
    std::array<TimeRange, maxCameras> preEvent_{};
};

} // namespace Vorel
