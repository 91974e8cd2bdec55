#pragma once
// The frame chains of one partition merged into one sequence in Spot order: the type-5 chain, the type-6
// chain and one pre-event chain per camera, ties resolved by that fixed order (reversed when walking back).
//
// Invariant, checked by checkState() after each transition in the builds with invariant checks
// (foundation/Invariant.h): while the set is hung, every chain outside the busy mask is idle, so that a
// step, which asks only the busy chains, misses no frame.
#include <array>
#include <bit>
#include <cstdint>

#include "foundation/Spot.h"
#include "playback/FrameChainTracker.h"
#include "storage/model/Partition.h"
#include "storage/records/BankType.h"

namespace Vorel {

class FrameChainSet {
public:
    static constexpr unsigned chainCount = 2 + maxCameras;
    // The bank type whose list chain i walks.
    static constexpr unsigned bankType(unsigned chain) {
        return chain < 2 ? BankType::TIME_LAPSE + chain : BankType::PRE_EVENT + (chain - 2);
    }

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
    // As first(), each chain entered where a forward walk that must meet every frame from spot on enters
    // it (FrameChainTracker::enterNear).
    const Frame* enterNear(const Spot& spot, Spot& passedEnd);
    // The frame last output, or null.
    const Frame* current() const {
        return hung_ && currentEntry_ >= 0 ? chains_[unsigned(currentEntry_)]->current() : nullptr;
    }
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

    // Checks the invariant above; aborts when it is broken. Nothing in builds without invariant checks.
    void checkState() const;
    // Test hook: drops every chain from the busy mask, as a stale mask would, so that a death test sees the
    // check fire.
    void forgetBusyChainsForTest() { busy_ = 0; }

private:
    // One bit per chain, chain i at bit i.
    using ChainMask = uint64_t;
    static_assert(chainCount <= 64);
    static constexpr ChainMask bit(unsigned i) { return ChainMask(1) << i; }
    // Calls f(i) for every chain of the mask, in chain order.
    template <class F>
    static void forEach(ChainMask mask, F&& f) {
        for (; mask != 0; mask &= mask - 1)
            f(unsigned(std::countr_zero(mask)));
    }

    static bool candidateForward(const Frame* f, const Spot& spot) {
        return f != nullptr && (f->indexBad || spot <= f->time);
    }
    static bool candidateBackward(const Frame* f, const Spot& spot) {
        return f != nullptr && (f->indexBad || f->time <= spot);
    }
    bool hasCandidate(unsigned i) const { return (candidates_ & bit(i)) != 0; }
    void setCandidate(unsigned i, bool has) {
        candidates_ = has ? candidates_ | bit(i) : candidates_ & ~bit(i);
    }
    // The chains that are not idle. Taken when the set is positioned: an idle chain gives nothing on a
    // step, so steps ask only these.
    void findBusyChains();
    const Frame* select();
    // checkState(), then f: the end of every transition that outputs a frame.
    const Frame* checked(const Frame* f) const {
        checkState();
        return f;
    }

    std::array<FrameChainTrackerForTimeLapse, 2> timeLapse_;
    std::array<FrameChainTrackerForPreEvent, maxCameras> preEvent_;
    std::array<FrameChainTracker*, chainCount> chains_;
    ChainMask candidates_ = 0; // the chains whose current frame waits to be output
    ChainMask busy_ = 0;
    ChainMask savedCandidates_ = 0;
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
