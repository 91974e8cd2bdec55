#pragma once
// The one walker over the recorded frames of every camera of a storage group: the partitions in time order,
// inside each the merged frame chains, forwards and backwards, positioned by Spot. A stack of plugins
// decides whether the current frame's data is read into the caller's buffer.
#include <cstdint>

#include "foundation/Spot.h"
#include "playback/FrameChainSet.h"
#include "storage/Frame.h"
#include "storage/StorageGroup.h"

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
    // The frame the tracker stands on; reads its data when the top plugin accepts it.
    const Frame* current();
    const Frame* hangOnPartition(Partition* partition, bool forward);
    void mark();
    const Frame* restore();

    bool dataLoaded() const { return dataLoaded_; }
    bool isOpen() const { return open_; }
    uint32_t channels() const { return channelMask_; }
    StorageGroup* group() const { return group_; }
    Plugin* topPlugin() const { return pluginTop_; }

private:
    const Frame* hangOnFrom(Partition* partition, bool forward);

    StorageGroup* group_ = nullptr;
    uint32_t channelMask_ = 0;
    bool open_ = false;
    uint8_t* buffer_ = nullptr;
    uint32_t bufferSize_ = 0;
    bool dataLoaded_ = false;
    FrameChainSet chainSet_;
    Partition* savedPartition_ = nullptr;
    Plugin* pluginTop_ = nullptr;
};

} // namespace Vorel
