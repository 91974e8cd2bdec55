#pragma once
// How an asked range becomes what an export copies, for the dialog, the command line and every caller of
// the job alike. A range of whole seconds (From, To) matches one stretch of frames per clock generation
// (a recorder's clock set back records the same seconds again in the next generation); every begin
// generation is paired with every end generation not before it, as the dialog lists them. The bounds are
// the frames the player meets in its order: found by the player's spot search, per generation, placed by
// the banks' ranges and walked on past To by the leap look-ahead, and by walking every frame where the
// banks' or the entries' order is broken, so that a damaged tick or generation moves no bound past a frame
// the player plays in the range.

#include "foundation/PackedTime.h"
#include "foundation/Spot.h"
#include "foundation/TimeRange.h"

#include <functional>
#include <string>
#include <vector>

namespace Vorel {
class StorageGroup;
} // namespace Vorel

namespace Vorel::clipextractor {

// The recording's first and last second, the dialog's default From and To (invalid: nothing recorded).
struct RecordedSeconds {
    PackedTime first = PackedTime::invalid();
    PackedTime last = PackedTime::invalid();
};
RecordedSeconds recordedSeconds(const StorageGroup& group);

// From/To bounded by the recording (an invalid or outside bound is the recording's first / last second);
// false when nothing is recorded or the range holds less than a second.
bool boundToRecording(const StorageGroup& group, PackedTime& from, PackedTime& to);

// What a range resolved into. refusal is the player's message id when nothing can start: 10062 (the range
// is empty once bounded by the recording) or 10068 (no frame in it); 0 with at least one scope.
struct ReelcastScopes {
    int refusal = 0;
    bool stopped = false;
    // Found by the spot search (false: by walking every frame, the order the search needs being broken).
    bool searched = false;
    // Ordered by begin, and for one begin by end; each bound is a frame's Spot.
    std::vector<TimeRange> scopes;
};

// How the frames of the range are found: searched (walking every frame only where the order is broken),
// or every frame walked, which a search must always agree with.
enum class RangeWalk { searched, whole };

// From/To as the dialog takes them (invalid: the recording's first / last second), bounded by the
// recording. stopAsked is polled during the walk; a stopped resolution has no scopes.
ReelcastScopes resolveReelcastRange(StorageGroup& group, PackedTime from, PackedTime to,
                                    const std::function<bool()>& stopAsked = {},
                                    RangeWalk walk = RangeWalk::searched);

// The scope list's line: "N: G ~ G" (the bounds' clock generations, an open bound as "From first" /
// "To end"), each generation followed by its bound's date and time, so stretches of one range recorded
// twice (the clock set back) can be told apart: "1: 0 2026-03-14 09:00:00 ~ 1 2026-03-14 09:00:17".
std::string reelcastScopeLine(int number, const TimeRange& scope);

// A caller's raw scope as the job copies it: a begin that is invalid or at or before the recording's first
// second runs from the recording's first record (openBegin: a frame stored there whose Spot lies before
// that second is copied in its place, as the player plays it there), an end that is invalid or at or past
// the recording's last second runs to the recording's end (openEnd).
struct ExportScope {
    TimeRange scope;
    bool openBegin = false;
    bool openEnd = false;
};
ExportScope resolveExportScope(const StorageGroup* group, const TimeRange& raw);

} // namespace Vorel::clipextractor
