#include "playback/SpotLoader.h"

#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "playback/GoodFrameSeek.h"
#include "playback/LoaderSteps.h"

namespace Vorel {

bool SpotLoader::accept(const Spot& spot) {
    (void)spot;
    return true;
}

void SpotLoader::onEnd() {
    if (sink_ != nullptr)
        sink_->loaded(!stopped_);
}

void SpotLoader::onException(Exception& error) {
    reportWalkFailed(sink_, "SpotLoader: search", error);
}

// Probes (g, requestedTime, last tick) backwards from the last generation down to the generation of the
// first key frame. A landing in generation g' below g has skipped the generations in between; a landing on
// the requested second settles g' as well, so the search goes on below it and never lists a frame twice.
// At most two probes per generation that holds frames.
void SpotLoader::searchFunc() {
    count_ = 0;
    stopped_ = false;
    walkThenRelease(tracker, [&] {
        tracker.attach(storageGroup(), false);
        const Frame* f = tracker.open(true);
        while (f != nullptr && !isStopRequested() && (isDamagedFrame(*f) || f->type != FrameType::KEY))
            f = tracker.next();
        if (f != nullptr && !isStopRequested()) {
            const uint32_t firstGen = f->time.generation;
            f = firstGoodFrame<Frame>(tracker, false, *this);
            uint32_t g = f != nullptr ? f->time.generation : 0;
            while (f != nullptr && !isStopRequested() && g >= firstGen && count_ < maxSpots) {
                const Spot probe(g, requestedTime, Spot::lastTick);
                if (!probe.isValid())
                    break;
                f = seekGoodFrame<Frame>(tracker, probe, false, *this, [this](const Spot& p) { onProbe(p); });
                if (f == nullptr || f->time.generation < firstGen)
                    break;
                const uint32_t fGen = f->time.generation;
                uint32_t below = fGen;
                if (f->time.time == requestedTime) {
                    if (accept(f->time))
                        spots_[size_t(count_++)] = f->time;
                } else if (fGen != g) {
                    below = fGen + 1; // search the landing's own generation next
                }
                if (below == 0)
                    break;
                g = below - 1;
            }
        }
        stopped_ = isStopRequested();
    });
}

} // namespace Vorel
