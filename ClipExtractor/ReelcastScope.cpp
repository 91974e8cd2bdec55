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

ReelcastScopes resolveReelcastRange(StorageGroup& group, PackedTime from, PackedTime to,
                                    const std::function<bool()>& stopAsked) {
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
    // Per generation the earliest and latest frame of the range, whatever order the index holds them in;
    // only the generations between the first frame's and the last frame's count (a lone entry whose
    // generation was damaged in between opens no stretch of its own).
    struct Bounds {
        Spot first, last;
    };
    std::map<uint32_t, Bounds> found;
    uint32_t firstGen = Spot::invalidGeneration, lastGen = 0;
    FrameTracker tracker;
    tracker.attach(&group, false);
    tracker.open(true);
    uint32_t walked = 0;
    for (const Frame* f = tracker.first(); f != nullptr; f = tracker.next()) {
        if ((++walked & 0x3FFu) == 0 && stopAsked && stopAsked()) {
            out.stopped = true;
            break;
        }
        if (isDamagedFrame(*f) || !f->time.isValid())
            continue;
        if (firstGen == Spot::invalidGeneration)
            firstGen = f->time.generation;
        lastGen = f->time.generation;
        const PackedTime& t = f->time.time;
        if (t < from || to < t)
            continue;
        Bounds& b = found[f->time.generation];
        if (!b.first.isValid() || f->time < b.first)
            b.first = f->time;
        if (!b.last.isValid() || b.last < f->time)
            b.last = f->time;
    }
    tracker.close();
    tracker.detach();
    if (out.stopped)
        return out;
    std::vector<Bounds> stretches;
    const uint32_t lowGen = std::min(firstGen, lastGen), highGen = std::max(firstGen, lastGen);
    const Spot recordedStart = secondStart(group.frameRange().begin);
    for (auto [gen, b] : found) {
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
