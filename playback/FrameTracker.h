#pragma once
// The one walker over the recorded frames of every camera of a storage group: the partitions in time order,
// inside each the merged frame chains, forwards and backwards, positioned by Spot. A stack of plugins
// decides whether the current frame's data is read into the caller's buffer.
#include <cstdint>

#include "foundation/Spot.h"
#include "playback/FrameChainSet.h"
#include "storage/model/StorageGroup.h"
#include "storage/records/Frame.h"

namespace Vorel {

class FrameTracker {
public:
    // A frame filter. Constructing one pushes it on the tracker's stack, destroying it pops it; only the top
    // one is asked.
    class Plugin {
    public:
        explicit Plugin(FrameTracker& tracker);
        virtual ~Plugin();
        Plugin(const Plugin&) = delete;
        Plugin& operator=(const Plugin&) = delete;
        virtual bool accept(const Frame& frame) = 0;

    private:
        FrameTracker& tracker_;
        Plugin* below_;
    };

    FrameTracker() = default;
    ~FrameTracker();
    FrameTracker(const FrameTracker&) = delete;
    FrameTracker& operator=(const FrameTracker&) = delete;

    void attach(StorageGroup* group, bool useReadCache);
    void setBuffer(uint8_t* buffer, uint32_t size);
    void setChannels(const uint32_t& mask);
    const Frame* open(bool fromFirst);
    void close();
    void detach();

    const Frame* first();
    const Frame* last();
    const Frame* next();
    const Frame* previous();
    const Frame* moveTo(const Spot& spot, bool forward);
    // The first frame of a forward walk that must meet every frame from spot on, placed by the partitions'
    // and banks' own ranges (playback/WalkEntry.h): the partition where spot lies, or the one before it
    // when spot lies at or before a partition's first frame, its chains entered by
    // FrameChainTracker::enterNear (by a spot search only inside a first bank that holds spot, checked
    // back to the cameras' key pictures); the first frame when the partitions are out of order.
    // passedEnd takes the latest end of the partitions and banks passed over, which all end before spot.
    const Frame* enterNear(const Spot& spot, Spot& passedEnd);
    // Whether the partitions' frame ranges and, inside each, every frame chain's banks follow one another
    // in time order, none of them marked index-damaged: what a search placed by their ranges relies on.
    bool banksInOrder() const;
    // The frame the tracker stands on; reads its data when the top plugin accepts it. The read is skipped
    // when the buffer already holds that frame's data from the previous call (same frame untouched, same
    // buffer, same plugin stack); a failed read is always tried again.
    const Frame* current();
    const Frame* hangOnPartition(Partition* partition, bool forward);
    // Reads the current frame's record header, not its data: false (and the frame marked dataBad) when
    // the record does not agree with the index entry or does not read.
    bool checkRecord();
    void mark();
    const Frame* restore();
    // Whether the frame the tracker stands on, which lies after end, leaps (a time or generation leap)
    // rather than ends a walk to end: one of the next few frames stored after it (damaged entries passed
    // over) lies at or before end. The tracker stands on that frame again afterwards, its data not read
    // (current() reads it).
    bool leapsPast(const Spot& end);
    // Following frames looked at to tell a leap from the end of a walk.
    static constexpr int leapLookahead = 4;

    bool dataLoaded() const { return dataLoaded_; }
    bool isOpen() const { return open_; }
    uint32_t channels() const { return channelMask_; }
    StorageGroup* group() const { return group_; }
    Plugin* topPlugin() const { return pluginTop_; }

private:
    // What the buffer holds: the data of the frame at `stand`, read into this buffer under this plugin stack.
    struct ReadCache {
        bool valid = false;
        FrameChainSet::Stand stand;
        const uint8_t* buffer = nullptr;
        uint32_t size = 0;
        uint64_t plugins = 0;
    };

    const Frame* hangOnFrom(Partition* partition, bool forward);
    bool cacheHolds() const;

    StorageGroup* group_ = nullptr;
    uint32_t channelMask_ = 0;
    bool open_ = false;
    uint8_t* buffer_ = nullptr;
    uint32_t bufferSize_ = 0;
    bool dataLoaded_ = false;
    FrameChainSet chainSet_;
    Partition* savedPartition_ = nullptr;
    Plugin* pluginTop_ = nullptr;
    uint64_t pluginChanges_ = 0; // every push and pop, so a new plugin at an old address is seen
    ReadCache cache_;
};

} // namespace Vorel
