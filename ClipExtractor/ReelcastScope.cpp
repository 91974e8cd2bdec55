#include "ClipExtractor/ReelcastScope.h"

#include "foundation/TimeSpan.h"
#include "foundation/v5/DateTimeFormatter.h"
#include "playback/FrameTracker.h"
#include "playback/GoodFrameSeek.h"
#include "storage/model/StorageGroup.h"

#include <algorithm>
#include <map>

namespace Vorel::clipextractor {

namespace {

// The first Spot of a frame's second.
Spot secondStart(const Spot& s) {
    return Spot(s.generation, s.time, 0);
}

std::string boundText(const Spot& s, bool begin) {
    if (!s.isValid())
        return begin ? "From first" : "To end";
    return std::to_string(s.generation) + " " + DateTimeFormatter("%Y-%m-%d %H:%M:%S").format(s.time);
}

} // namespace

std::string reelcastScopeLine(int number, const TimeRange& scope) {
    return std::to_string(number) + ": " + boundText(scope.begin, true) + " ~ " + boundText(scope.end, false);
}

RecordedSeconds recordedSeconds(const StorageGroup& group) {
    const TimeRange r = group.frameRange();
    RecordedSeconds s;
    if (r.begin.isValid() && r.end.isValid()) {
        s.first = r.begin.time;
        s.last = r.end.time;
    }
    return s;
}

bool boundToRecording(const StorageGroup& group, PackedTime& from, PackedTime& to) {
    const RecordedSeconds recorded = recordedSeconds(group);
    if (!recorded.first.isValid())
        return false;
    from = from.isValid() && !(from < recorded.first) ? from : recorded.first;
    to = to.isValid() && !(recorded.last < to) ? to : recorded.last;
    return spanBetween(to, from).totalSeconds() > 0;
}

namespace {

// Per clock generation the earliest and latest frame of the range, and the generations of the first and
// last undamaged frame of the recording.
struct RangeFrames {
    struct Bounds {
        Spot first, last;
    };
    std::map<uint32_t, Bounds> found;
    uint32_t firstGen = Spot::invalidGeneration, lastGen = 0;
    bool stopped = false;

    void take(const Spot& s) {
        Bounds& b = found[s.generation];
        if (!b.first.isValid() || s < b.first)
            b.first = s;
        if (!b.last.isValid() || b.last < s)
            b.last = s;
    }
};

bool countsInWalk(const Frame& f) {
    return !isDamagedFrame(f) && f.time.isValid();
}

bool inSeconds(const Spot& s, const PackedTime& from, const PackedTime& to) {
    return !(s.time < from) && !(to < s.time);
}

// Polled every 1024 frames stepped over.
struct StopPoll {
    const std::function<bool()>& asked;
    uint32_t steps = 0;
    bool operator()() { return (++steps & 0x3FFu) == 0 && asked && asked(); }
};

// Every frame in the player's order, whatever order the index holds them in.
void walkEveryFrame(FrameTracker& tracker, const PackedTime& from, const PackedTime& to, StopPoll& stop,
                    RangeFrames& out) {
    for (const Frame* f = tracker.first(); f != nullptr; f = tracker.next()) {
        if (stop()) {
            out.stopped = true;
            return;
        }
        if (!countsInWalk(*f))
            continue;
        if (out.firstGen == Spot::invalidGeneration)
            out.firstGen = f->time.generation;
        out.lastGen = f->time.generation;
        if (inSeconds(f->time, from, to))
            out.take(f->time);
    }
}

// Undamaged frames stepped over from an end of the recording, or before a landing, before the search
// gives up on the order it relies on.
constexpr int damagedRun = 64;

// The next undamaged frame from f in the walk's direction (f itself when it counts); null at the end or
// after damagedRun frames that do not count.
const Frame* countedFrom(FrameTracker& tracker, const Frame* f, bool forward) {
    for (int n = 0; f != nullptr && !countsInWalk(*f); ++n)
        f = n < damagedRun ? (forward ? tracker.next() : tracker.previous()) : nullptr;
    return f;
}

// The undamaged frame nearest to probe on the asked side, as the player's spot search lands (the first
// at or after it forwards, the last at or before it backwards); null when there is none.
const Frame* landOn(FrameTracker& tracker, const Spot& probe, bool forward) {
    tracker.moveTo(probe, forward);
    // moveTo yields null across a gap but stands on the frame beyond it; past the recording's end it
    // stands on the frame nearest to it, on the wrong side.
    const Frame* f = countedFrom(tracker, tracker.current(), forward);
    while (f != nullptr && (forward ? f->time < probe : probe < f->time))
        f = countedFrom(tracker, forward ? tracker.next() : tracker.previous(), forward);
    return f;
}

// Whether the frames about a landing the tracker stands on hold the order the search relies on: from the
// landing on over the rest of its second (backwards: back over the start of it) each frame lies on the
// landing's side of the one before it, and the first frame past that second too; the undamaged frame
// before a forward landing lies before probe, the leap look-ahead's frames after a backward one after it
// (a frame there at or before probe leaps back into the range, as the player plays it). The first of
// those after a backward landing gives its generation to next (unchanged at the end). The tracker stands
// on the landing again afterwards.
bool landedWhole(FrameTracker& tracker, const Spot& probe, bool forward, uint32_t& next) {
    tracker.mark();
    const Frame* f = tracker.current();
    Spot held = f->time;
    const Spot edge(probe.generation, probe.time, forward ? Spot::lastTick : 0);
    bool whole = true;
    for (f = countedFrom(tracker, forward ? tracker.next() : tracker.previous(), forward);
         whole && f != nullptr;
         f = countedFrom(tracker, forward ? tracker.next() : tracker.previous(), forward)) {
        whole = forward ? !(f->time < held) : !(held < f->time);
        held = f->time;
        if (forward ? edge < held : held < edge)
            break;
    }
    if (whole && !forward) {
        // The leap look-ahead past the landing.
        tracker.restore();
        f = tracker.next();
        for (int looked = 0; whole && looked < FrameTracker::leapLookahead; ++looked) {
            f = countedFrom(tracker, f, true);
            if (f == nullptr)
                break;
            whole = probe < f->time;
            if (looked == 0)
                next = std::max(next, f->time.generation);
            f = tracker.next();
        }
    } else if (whole) {
        tracker.restore();
        const Frame* before = tracker.previous();
        before = before != nullptr ? countedFrom(tracker, before, false) : nullptr;
        whole = before == nullptr || before->time < probe;
    }
    return tracker.restore() != nullptr && whole;
}

// The same frames' bounds as walkEveryFrame finds, by the player's spot search: per generation a landing
// on the first frame at or after From and one on the last at or before To, placed by the banks' ranges.
// false (out untouched but for a stop) when the order it relies on is broken: partitions or banks out of
// order or marked index-damaged, a landing whose neighbours lie on its own side of the probe, a last
// frame before the first.
bool searchFrames(FrameTracker& tracker, const PackedTime& from, const PackedTime& to, StopPoll& stop,
                  RangeFrames& out) {
    if (!tracker.banksInOrder())
        return false;
    const Frame* f = countedFrom(tracker, tracker.first(), true);
    if (f == nullptr)
        return false;
    const uint32_t firstGen = f->time.generation;
    f = countedFrom(tracker, tracker.last(), false);
    if (f == nullptr)
        return false;
    const uint32_t lastGen = f->time.generation;
    RangeFrames found;
    found.firstGen = firstGen;
    found.lastGen = lastGen;
    const uint32_t highGen = std::max(firstGen, lastGen);
    // Generations are searched upwards, the frames after one's last giving the next; a recording of more
    // than this many stretches is left to the whole walk.
    constexpr int maxProbes = 1 << 16;
    int probes = 0;
    for (uint32_t gen = std::min(firstGen, lastGen); gen <= highGen;) {
        if (stop()) {
            out.stopped = true;
            return true;
        }
        const Spot begin(gen, from, 0), end(gen, to, Spot::lastTick);
        if (++probes > maxProbes || !begin.isValid())
            return false;
        uint32_t next = gen + 1;
        f = landOn(tracker, begin, true);
        if (f == nullptr)
            break;
        if (!landedWhole(tracker, begin, true, next))
            return false;
        if (end < f->time) {
            // Nothing of this generation in the range: on to the landing's own.
            gen = std::max(next, f->time.generation);
            continue;
        }
        const Spot first = f->time;
        f = landOn(tracker, end, false);
        if (f == nullptr || f->time < first)
            return false;
        const Spot last = f->time;
        const uint32_t before = next;
        if (!landedWhole(tracker, end, false, next))
            return false;
        found.take(first);
        found.take(last);
        if (next == before && tracker.next() == nullptr)
            break; // the range's last frame ends the recording
        if (next == 0)
            break;
        gen = next;
    }
    out = std::move(found);
    return true;
}

} // namespace

ReelcastScopes resolveReelcastRange(StorageGroup& group, PackedTime from, PackedTime to,
                                    const std::function<bool()>& stopAsked, RangeWalk walk) {
    ReelcastScopes out;
    if (!recordedSeconds(group).first.isValid()) {
        out.refusal = 10068;
        return out;
    }
    // A From at or before the recording's first second opens the range there, wherever the first frame the
    // walk finds lies (the frames before it may be damaged, or re-timed before that second).
    const PackedTime first = recordedSeconds(group).first;
    const bool fromFirst = !from.isValid() || !(first < from);
    if (!boundToRecording(group, from, to)) {
        out.refusal = 10062;
        return out;
    }
    // Only the generations between the first frame's and the last frame's count (a lone entry whose
    // generation was damaged in between opens no stretch of its own).
    RangeFrames frames;
    StopPoll stop{stopAsked};
    FrameTracker tracker;
    tracker.attach(&group, false);
    tracker.open(true);
    out.searched = walk == RangeWalk::searched && searchFrames(tracker, from, to, stop, frames);
    if (!out.searched && !frames.stopped)
        walkEveryFrame(tracker, from, to, stop, frames);
    tracker.close();
    tracker.detach();
    if (frames.stopped) {
        out.stopped = true;
        return out;
    }
    std::vector<RangeFrames::Bounds> stretches;
    const uint32_t lowGen = std::min(frames.firstGen, frames.lastGen);
    const uint32_t highGen = std::max(frames.firstGen, frames.lastGen);
    const Spot recordedStart = secondStart(group.frameRange().begin);
    for (auto [gen, b] : frames.found) {
        if (gen < lowGen || highGen < gen)
            continue;
        // The stretch of the recording's first second begins there: the job takes it as the open begin.
        if (fromFirst && gen == recordedStart.generation && recordedStart < b.first)
            b.first = recordedStart;
        stretches.push_back(b);
    }
    for (std::size_t a = 0; a < stretches.size(); ++a)
        for (std::size_t b = a; b < stretches.size(); ++b)
            out.scopes.emplace_back(stretches[a].first, stretches[b].last);
    if (out.scopes.empty())
        out.refusal = 10068;
    return out;
}

ExportScope resolveExportScope(const StorageGroup* group, const TimeRange& raw) {
    const TimeRange recorded = group != nullptr ? group->frameRange() : TimeRange();
    ExportScope out;
    out.scope = raw;
    if (!recorded.begin.isValid() || !recorded.end.isValid()) {
        out.openBegin = !raw.begin.isValid();
        out.openEnd = !raw.end.isValid();
        return out;
    }
    // A begin at or before the recording's first second starts with its first record: the recording's
    // own begin is a bank's first entry, which a damaged index need not hold in order.
    const Spot start = secondStart(recorded.begin);
    out.openBegin = !raw.begin.isValid() || !(start < secondStart(raw.begin));
    if (out.openBegin)
        out.scope.begin = start;
    // An end at or past the recording's last second runs to its end, whatever Spot a frame there holds.
    out.openEnd = !raw.end.isValid() || !(secondStart(raw.end) < secondStart(recorded.end));
    if (!raw.end.isValid())
        out.scope.end = recorded.end;
    return out;
}

} // namespace Vorel::clipextractor
