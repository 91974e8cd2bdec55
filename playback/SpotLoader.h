#pragma once
// Collects the Spots at which one wall-clock second was recorded: one per clock generation, newest first,
// for going to a wall-clock time in a recording whose clock was set back.
#include <array>
#include <cstdint>

#include "foundation/PackedTime.h"
#include "foundation/SearchAgent.h"
#include "foundation/Spot.h"
#include "playback/FrameTracker.h"

namespace Vorel {

class LoaderSink;

class SpotLoader : public SearchAgent {
public:
    static constexpr int maxSpots = 1000;

    SpotLoader() = default;

    // The second to look for; written by the owner before each start.
    PackedTime requestedTime = PackedTime::invalid();

    // Told when the job ends or fails; none by default.
    void setSink(LoaderSink* sink) { sink_ = sink; }

    // The last frame of the requested second in each generation that recorded it, newest generation
    // first. Readable once the job has ended.
    const std::array<Spot, maxSpots>& spots() const { return spots_; }
    int count() const { return count_; }
    // The last job was stopped before it finished; its list may be partial.
    bool stopped() const { return stopped_; }

protected:
    void searchFunc() override;
    // Tells the sink, complete unless stopped.
    void onEnd() override;
    // Tells the sink of an incomplete load.
    void onException(Exception& error) override;
    // Whether a found Spot goes into the list.
    virtual bool accept(const Spot& spot);
    // Called with every Spot the search positions the tracker on.
    virtual void onProbe(const Spot& probe) { (void)probe; }

    FrameTracker tracker;

private:
    std::array<Spot, maxSpots> spots_{};
    int count_ = 0;
    bool stopped_ = false;
    LoaderSink* sink_ = nullptr;
};

} // namespace Vorel
