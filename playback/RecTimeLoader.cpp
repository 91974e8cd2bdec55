#include "playback/RecTimeLoader.h"

#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "playback/LoaderSteps.h"
#include "storage/model/StorageGroup.h"

namespace Vorel {

void RecTimeLoader::onEnd() {
    if (sink_ != nullptr)
        sink_->loaded(!stopped_);
}

void RecTimeLoader::onException(Exception& error) {
    reportWalkFailed(sink_, "RecTimeLoader: walk", error);
}

void RecTimeLoader::searchFunc() {
    stopped_ = false;
    StorageGroup* group = storageGroup();
    TimeRange r;
    if (!requestedFrameRange(group, request, r))
        return;
    // Both bounds go to the start of their unit, so that the cells of the first and the last unit are
    // inside (a month cell starts on day 1, before any hour of its month).
    const int cut = unit <= RecTime::HOUR ? int(unit) : int(RecTime::HOUR);
    r.begin = truncateSpot(r.begin, cut);
    r.end = truncateSpot(r.end, cut);
    walkThenRelease(tracker, [&] {
        tracker.attach(group, useReadCache != 0);
        tracker.setUnit(unit);
        tracker.open(true);
        // A positioning past the records stands on the nearest cell on the far side: cells outside r
        // are passed over, never reported.
        if (!backward) {
            tracker.moveTo(r.begin, true);
            const RecTime* cell = tracker.current();
            while (cell != nullptr && !shouldStop() && cell->spot < r.begin)
                cell = tracker.next();
            while (cell != nullptr && !shouldStop() && !(r.end < cell->spot)) {
                onCell(*cell);
                cell = tracker.next();
            }
        } else {
            tracker.moveTo(r.end, false);
            const RecTime* cell = tracker.current();
            while (cell != nullptr && !shouldStop() && r.end < cell->spot)
                cell = tracker.previous();
            while (cell != nullptr && !shouldStop() && !(cell->spot < r.begin)) {
                onCell(*cell);
                cell = tracker.previous();
            }
        }
        stopped_ = shouldStop();
    });
}

} // namespace Vorel
