#pragma once
// The frame chains of one partition merged into one sequence in Spot order: the type-5 chain, the type-6
// chain and one pre-event chain per camera, ties resolved by that fixed order (reversed when walking back).
#include <array>
#include <cstdint>

#include "foundation/Spot.h"
#include "playback/FrameChainTracker.h"
#include "storage/model/Partition.h"
#include "storage/records/BankType.h"

namespace Vorel {

class FrameChainSet {
public:
    static constexpr unsigned chainCount = 2 + maxCameras;

    // Which chain the current frame comes from and that chain's load count: two equal stands mean the same
    // frame with nothing moved, reloaded or read on its chain in between.
    struct Stand {
        int entry = -1;
        uint64_t load = 0;
        bool operator==(const Stand&) const = default;
    };

    FrameChainSet();
    FrameChainSet(const FrameChainSet&) = delete;
    FrameChainSet& operator=(const FrameChainSet&) = delete;

    void reset(bool useReadCache);
    void setChannels(uint32_t mask);
    const Frame* hangOn(Partition* partition, bool forward);
    const Frame* first();
    const Frame* last();
    const Frame* next();
    const Frame* previous();
    const Frame* moveTo(const Spot& spot, bool forward);
    // The frame last output, or null.
    const Frame* current();
    bool readData(uint8_t* buffer, uint32_t size);
    Stand stand() const;
    // Throws, as readData would, when the current frame's bank is no longer the one its reader hung on.
    void checkCurrent();
    void unhang();
    void detach();
    void mark();
    const Frame* restore();

    bool isHung() const { return hung_; }
    Partition* partition() const { return partition_; }

private:
    struct Entry {
        FrameChainTracker* chain = nullptr;
        bool hasCandidate = false;
        bool savedHasCandidate = false;
    };
    static bool candidateForward(const Frame* f, const Spot& spot) {
        return f != nullptr && (f->indexBad || spot <= f->time);
    }
    static bool candidateBackward(const Frame* f, const Spot& spot) {
        return f != nullptr && (f->indexBad || f->time <= spot);
    }
    const Frame* select();

    std::array<FrameChainTrackerForTimeLapse, 2> timeLapse_;
    std::array<FrameChainTrackerForPreEvent, maxCameras> preEvent_;
    std::array<Entry, chainCount> entries_;
    Partition* partition_ = nullptr;
    bool hung_ = false;
    uint32_t channelMask_ = 0xFFFFFFFFu;
    int currentEntry_ = -1;
    Spot lastSpot_;
    uint8_t direction_ = 0;
    bool useReadCache_ = false;
    int savedEntry_ = -1;
    Spot savedLastSpot_;
    uint8_t savedDirection_ = 0;
};

} // namespace Vorel
