#pragma once
// Turns a requested wall-clock range into scopes of real recording. A recorder's clock can be set back,
// and frames recorded after that carry a higher Spot generation, so one wall-clock range can match a
// stretch of frames in several generations. The finder looks for begins forwards and ends backwards, one
// generation after another, and pairs every begin with every end not before it.
#include <array>
#include <cstdint>
#include <thread>

#include "foundation/Exception.h"
#include "foundation/PackedTime.h"
#include "foundation/SearchAgent.h"
#include "foundation/Spot.h"
#include "foundation/TimeRange.h"
#include "foundation/Trace.h"
#include "playback/FrameTracker.h"
#include "playback/GoodFrameSeek.h"
#include "playback/LoaderSteps.h"
#include "playback/ScopeReport.h"
#include "storage/records/Frame.h"

namespace Vorel {

template <class FrameT, class TrackerT>
class ScopeFinder : public SearchAgent {
public:
    static constexpr int maxScopes = 100;

    ScopeFinder() {
        for (TimeRange& r : scopes_)
            r.invalidate();
    }

    // Written by the owner before each start. An invalid requestedFrom searches the first generation only
    // (and an invalid searchFrom starts at the first frame); an invalid requestedTo the last generation
    // only (an invalid searchTo ends at the last frame).
    PackedTime requestedFrom = PackedTime::invalid();
    PackedTime requestedTo = PackedTime::invalid();
    PackedTime searchFrom = PackedTime::invalid();
    PackedTime searchTo = PackedTime::invalid();

    // Where the owner hears of each run's end or failure; none by default.
    void setReport(ScopeReport* report) { report_ = report; }

    static constexpr uint32_t allCameras = 0xFFFFFFFFu;
    // With a camera choice, only the pictures (key and inter frames) of those cameras are begins and ends;
    // with allCameras (the default) every frame is.
    void setCameras(uint32_t mask) { cameras_ = mask; }
    uint32_t cameras() const { return cameras_; }

    // The results of the last run, readable once it has reported: ordered by begin, and for one begin by
    // end. An invalid bound is open.
    const std::array<TimeRange, maxScopes>& scopes() const { return scopes_; }
    int scopeCount() const { return scopeCount_; }
    // The last run was stopped before it finished; it then has no scopes.
    bool stopped() const { return stopped_; }

protected:
    void searchFunc() override;
    void onEnd() override {
        if (report_ != nullptr)
            report_->scopesFound(scopes_.data(), scopeCount_, stopped_);
    }
    void onException(Exception& error) override {
        Trace::warn("ScopeFinder: search failed: %s %s\n", error.name(), error.message());
        if (report_ != nullptr)
            report_->scopeSearchFailed(error);
    }
    // Attaches the tracker to the job's storage group (without read cache).
    virtual void attachTracker() = 0;
    // Called with every Spot the searches position the tracker on, forwards or backwards.
    virtual void onProbe(const Spot& probe, bool forward) {
        (void)probe;
        (void)forward;
    }

    TrackerT tracker;

private:
    using Bounds = std::array<Spot, maxScopes>;

    int findBegins(Bounds& begins);
    int findEnds(Bounds& ends);
    void pairScopes(const Bounds& begins, int beginCount, const Bounds& ends, int endCount);
    void addScope(const Spot& begin, const Spot& end);
    void tracePass(uint32_t probeGeneration, const FrameT& f, const char* verdict);
    bool counts(const FrameT& f) const {
        return cameras_ == allCameras || ((f.type == FrameType::KEY || f.type == FrameType::INTER) &&
                                          f.channel < 32 && (cameras_ >> f.channel & 1u) != 0);
    }
    // From a landing, on to the first frame that counts in the search's direction; a frame past what a
    // probe of generation gen can match (a later generation forwards or an earlier one backwards, or a
    // time beyond the searched range) ends the walk there, so that it is not found.
    const FrameT* walkToCounted(const FrameT* f, uint32_t gen, bool forward);

    std::array<TimeRange, maxScopes> scopes_;
    int scopeCount_ = 0;
    bool stopped_ = false;
    uint32_t cameras_ = allCameras;
    ScopeReport* report_ = nullptr;
};

template <class FrameT, class TrackerT>
void ScopeFinder<FrameT, TrackerT>::searchFunc() {
    scopeCount_ = 0;
    stopped_ = false;
    walkThenRelease(tracker, [&] {
        attachTracker();
        tracker.open(true);
        if (tracker.last() != nullptr) {
            if (!searchFrom.isValid())
                searchFrom = PackedTime(1970, 1, 1, 0, 0, 0);
            if (!searchTo.isValid())
                searchTo = PackedTime(2033, 12, 31, 23, 59, 59);
            Bounds begins;
            Bounds ends;
            Trace::print("Searching for begin %d-%02d-%02d %02d:%02d:%02d\n", searchFrom.year(),
                         searchFrom.month(), searchFrom.day(), searchFrom.hour(), searchFrom.minute(),
                         searchFrom.second());
            const int beginCount = findBegins(begins);
            Trace::print("Searching for end   %d-%02d-%02d %02d:%02d:%02d\n", searchTo.year(),
                         searchTo.month(), searchTo.day(), searchTo.hour(), searchTo.minute(),
                         searchTo.second());
            const int endCount = findEnds(ends);
            // A search cut short would pair its partial begins with open ends: scopes far wider than asked.
            stopped_ = isStopRequested();
            if (!stopped_)
                pairScopes(begins, beginCount, ends, endCount);
            Trace::print("ScopeFinder is done\n");
        }
    });
}

template <class FrameT, class TrackerT>
void ScopeFinder<FrameT, TrackerT>::tracePass(uint32_t probeGeneration, const FrameT& f,
                                              const char* verdict) {
    const PackedTime& t = f.time.time;
    Trace::print("trying : %u => %u %d-%02d-%02d %02d:%02d:%02d => %s\n", probeGeneration, f.time.generation,
                 t.year(), t.month(), t.day(), t.hour(), t.minute(), t.second(), verdict);
}

// Each probe lands on the first frame at or after (gen, searchFrom). The next probe starts after the
// generation of the frame it landed on, or in that generation when the landing skipped generations, so a
// run takes at most two probes per generation that holds frames, and never takes one frame twice.
template <class FrameT, class TrackerT>
int ScopeFinder<FrameT, TrackerT>::findBegins(Bounds& begins) {
    const FrameT* f = firstGoodFrame<FrameT>(tracker, false, *this);
    if (f == nullptr)
        return 0;
    uint32_t lastGen = f->time.generation;
    f = firstGoodFrame<FrameT>(tracker, true, *this);
    if (f == nullptr)
        return 0;
    uint32_t gen = f->time.generation;
    if (!requestedFrom.isValid())
        lastGen = gen;
    int n = 0;
    while (!isStopRequested() && gen <= lastGen && n < maxScopes) {
        const Spot probe(gen, searchFrom, 0);
        if (!probe.isValid())
            break;
        f = seekGoodFrame<FrameT>(tracker, probe, true, *this, [&](const Spot& p) { onProbe(p, true); });
        f = walkToCounted(f, gen, true);
        if (f == nullptr || f->time.generation > lastGen)
            break;
        const uint32_t fGen = f->time.generation;
        const PackedTime& t = f->time.time;
        const bool counted = counts(*f);
        const bool sameTime = counted && t == searchFrom;
        const bool inRange = counted && fGen == gen && searchFrom <= t && t <= searchTo;
        tracePass(gen, *f, sameTime ? "found!!! (same time)" : inRange ? "found!!! (in time ragne)" : "-_-");
        if (sameTime || inRange) {
            begins[size_t(n++)] = f->time;
            gen = fGen + 1; // an invalid generation after the last valid one ends the loop
        } else {
            gen = fGen == gen ? gen + 1 : fGen;
        }
        std::this_thread::yield();
    }
    return n;
}

// The mirror image of findBegins: each probe lands on the last frame at or before (gen, searchTo, last
// tick), and the generations are searched downwards.
template <class FrameT, class TrackerT>
int ScopeFinder<FrameT, TrackerT>::findEnds(Bounds& ends) {
    const FrameT* f = firstGoodFrame<FrameT>(tracker, true, *this);
    if (f == nullptr)
        return 0;
    uint32_t firstGen = f->time.generation;
    f = firstGoodFrame<FrameT>(tracker, false, *this);
    if (f == nullptr)
        return 0;
    uint32_t gen = f->time.generation;
    if (!requestedTo.isValid())
        firstGen = gen;
    int n = 0;
    while (!isStopRequested() && firstGen <= gen && n < maxScopes) {
        const Spot probe(gen, searchTo, Spot::lastTick);
        if (!probe.isValid())
            break;
        f = seekGoodFrame<FrameT>(tracker, probe, false, *this, [&](const Spot& p) { onProbe(p, false); });
        f = walkToCounted(f, gen, false);
        if (f == nullptr || f->time.generation < firstGen)
            break;
        const uint32_t fGen = f->time.generation;
        const PackedTime& t = f->time.time;
        const bool counted = counts(*f);
        const bool sameTime = counted && t == searchTo;
        const bool inRange = counted && fGen == gen && searchFrom <= t && t <= searchTo;
        tracePass(gen, *f, sameTime ? "found!!! (same time)" : inRange ? "found!!! (in time range)" : "-_-");
        uint32_t below = fGen;
        if (sameTime || inRange)
            ends[size_t(n++)] = f->time;
        else if (fGen != gen)
            below = fGen + 1; // the landing skipped generations: search its own one next
        if (below == 0)
            break;
        gen = below - 1;
        std::this_thread::yield();
    }
    return n;
}

template <class FrameT, class TrackerT>
const FrameT* ScopeFinder<FrameT, TrackerT>::walkToCounted(const FrameT* f, uint32_t gen, bool forward) {
    while (f != nullptr && !counts(*f)) {
        const uint32_t g = f->time.generation;
        const PackedTime& t = f->time.time;
        if (forward ? (g != gen || searchTo < t) : (g != gen || t < searchFrom))
            return f;
        if (isStopRequested())
            return nullptr;
        do
            f = forward ? tracker.next() : tracker.previous();
        while (f != nullptr && isDamagedFrame(*f));
    }
    return f;
}

template <class FrameT, class TrackerT>
void ScopeFinder<FrameT, TrackerT>::pairScopes(const Bounds& begins, int beginCount, const Bounds& ends,
                                               int endCount) {
    Spot open;
    open.invalidate();
    if (beginCount == 0) {
        for (int i = endCount - 1; i >= 0; --i)
            addScope(open, ends[size_t(i)]);
    } else if (endCount == 0) {
        for (int j = 0; j < beginCount; ++j)
            addScope(begins[size_t(j)], open);
    } else {
        for (int j = 0; j < beginCount; ++j)
            for (int i = endCount - 1; i >= 0; --i)
                if (begins[size_t(j)] <= ends[size_t(i)])
                    addScope(begins[size_t(j)], ends[size_t(i)]);
    }
}

template <class FrameT, class TrackerT>
void ScopeFinder<FrameT, TrackerT>::addScope(const Spot& begin, const Spot& end) {
    if (scopeCount_ >= maxScopes)
        return;
    scopes_[size_t(scopeCount_++)] = TimeRange(begin, end);
}

extern template class ScopeFinder<Frame, FrameTracker>;

} // namespace Vorel
