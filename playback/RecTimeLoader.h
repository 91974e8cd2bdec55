#pragma once
// Walks the recorded-time map of the job's storage group at one unit, over the part of a requested range
// that holds frames, and hands each cell to onCell.
#include <cstdint>

#include "foundation/SearchAgent.h"
#include "foundation/TimeRange.h"
#include "playback/RecTimeTracker.h"
#include "storage/records/RecTime.h"

namespace Vorel {

class LoaderSink;

class RecTimeLoader : public SearchAgent {
public:
    RecTimeLoader() = default;

    // Written by the owner before each start. An open bound of the request limits nothing.
    TimeRange request;
    uint8_t useReadCache = 1;
    bool backward = false;
    uint8_t unit = RecTime::HOUR; // 0 month, 1 day, 2 hour

    // Told when the job ends or fails; none by default.
    void setSink(LoaderSink* sink) { sink_ = sink; }
    // The last job was stopped before it finished.
    bool stopped() const { return stopped_; }

protected:
    void searchFunc() override;
    void onEnd() override;
    void onException(Exception& error) override;
    virtual void onCell(const RecTime& cell) = 0;
    // Whether the walk must end now; a loader run inside another job also heeds that job's stop.
    virtual bool shouldStop() const { return isStopRequested(); }

    RecTimeTracker tracker;

private:
    bool stopped_ = false;
    LoaderSink* sink_ = nullptr;
};

} // namespace Vorel
