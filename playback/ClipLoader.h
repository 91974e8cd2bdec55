#pragma once
// Lists the recorded spans of a range, newest first, as clip records: first every recorded hour (from the
// recorded-time map), then the stored clip records of the cameras asked for.
#include <cstdint>

#include "foundation/SearchAgent.h"
#include "foundation/TimeRange.h"
#include "playback/ClipTracker.h"
#include "playback/RecTimeLoader.h"
#include "storage/records/ClipRecord.h"

namespace Vorel {

class LoaderSink;

class ClipLoader : public SearchAgent {
public:
    // A span of one recorded hour: camera 0, kind 39.
    static constexpr uint8_t hourSpanKind = 39;

    ClipLoader() : recTimeLoader_(*this) {}

    // Written by the owner before each start.
    TimeRange request;
    uint32_t cameraMask = 0;

    // Gets each span and the end of the job; none by default.
    void setSink(LoaderSink* sink) { sink_ = sink; }
    // The last job was stopped before it finished.
    bool stopped() const { return stopped_; }

protected:
    void searchFunc() override;
    // Tells the sink, complete unless stopped or the hours could not all be read.
    void onEnd() override;
    void onException(Exception& error) override;
    // A stored clip is listed when it is sound and its camera is in cameraMask.
    virtual bool accept(const ClipRecord& clip);
    // Each span, hour or clip; valid only during the call. Hands it to the sink.
    virtual void onClip(const ClipRecord& span);

    ClipTracker tracker;

private:
    // The recorded hours, run inside the clip loader's job: it stops when that job is asked to stop.
    class RecTimeClipLoader : public RecTimeLoader {
    public:
        explicit RecTimeClipLoader(ClipLoader& owner) : owner_(owner) {}

    protected:
        void onCell(const RecTime& cell) override;
        bool shouldStop() const override { return isStopRequested() || owner_.isStopRequested(); }
        void onException(Exception& error) override;

    private:
        ClipLoader& owner_;
    };

    RecTimeClipLoader recTimeLoader_;
    bool stopped_ = false;
    bool hoursFailed_ = false;
    LoaderSink* sink_ = nullptr;
};

} // namespace Vorel
