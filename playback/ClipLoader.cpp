#include "playback/ClipLoader.h"

#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "playback/LoaderSteps.h"
#include "storage/model/StorageGroup.h"
#include "storage/records/BankType.h"

namespace Vorel {

void ClipLoader::RecTimeClipLoader::onCell(const RecTime& cell) {
    const PackedTime& t = cell.spot.time;
    ClipRecord span;
    span.range.begin =
        Spot(cell.spot.generation, PackedTime(t.year(), t.month(), t.day(), t.hour(), 0, 0), 0);
    span.range.end =
        Spot(cell.spot.generation, PackedTime(t.year(), t.month(), t.day(), t.hour(), 59, 59), 0);
    span.channel = 0;
    span.kind = hourSpanKind;
    owner_.onClip(span);
}

void ClipLoader::RecTimeClipLoader::onException(Exception& error) {
    // The hours are cut short; the clip records are still listed, and the list is reported incomplete.
    Trace::warn("ClipLoader: recorded hours failed: %s %s\n", error.name(), error.message());
    owner_.hoursFailed_ = true;
}

bool ClipLoader::accept(const ClipRecord& clip) {
    return !clip.bad && clip.channel < maxCameras && (cameraMask >> clip.channel & 1u) != 0;
}

void ClipLoader::onClip(const ClipRecord& span) {
    if (sink_ != nullptr)
        sink_->spanFound(span);
}

void ClipLoader::onEnd() {
    if (sink_ != nullptr)
        sink_->loaded(!stopped_ && !hoursFailed_);
}

void ClipLoader::onException(Exception& error) {
    reportWalkFailed(sink_, "ClipLoader: walk", error);
}

void ClipLoader::searchFunc() {
    stopped_ = false;
    hoursFailed_ = false;
    StorageGroup* group = storageGroup();
    TimeRange r;
    if (!requestedFrameRange(group, request, r))
        return;

    if (group->recTimeRange().begin.isValid()) {
        recTimeLoader_.request = r;
        recTimeLoader_.useReadCache = 0;
        recTimeLoader_.backward = true;
        recTimeLoader_.unit = RecTime::HOUR;
        recTimeLoader_.run(group);
    }
    walkThenRelease(tracker, [&] {
        tracker.attach(group, false);
        tracker.open(true);
        const ClipRecord* clip = tracker.last();
        while (clip != nullptr && !isStopRequested() && (clip->bad || r.end < clip->range.begin))
            clip = tracker.previous();
        // By end, newest first: the first sound clip that ends before the range ends the walk. A clip of
        // shorter end may still begin after the range; it is passed over, not listed.
        while (clip != nullptr && !isStopRequested() && (clip->bad || !(clip->range.end < r.begin))) {
            if (!(r.end < clip->range.begin) && accept(*clip))
                onClip(*clip);
            clip = tracker.previous();
        }
        stopped_ = isStopRequested();
    });
}

} // namespace Vorel
