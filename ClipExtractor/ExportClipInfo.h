#pragma once
// The clip-information record of a new export. Measuring the scope fills its camera mask and recorded
// seconds (ReelcastTargetWriter); the rest comes from the scope and from the source's own record.

#include "foundation/PackedTime.h"
#include "foundation/TimeRange.h"

namespace Vorel {
struct ReelcastClipInfo;
}

namespace Vorel::clipextractor {

// The user text every export made here carries.
inline constexpr char kExportUserText[] = "Internal-Copy";

// target's range becomes scope (narrowed to the range measuring left in it, the span of the frames
// counted, when that is set), its copy time (source's generation, copyTime, tick 0), its user text
// kExportUserText padded with NULs, its site name the source's, and every camera in its mask takes the
// source's name for that camera (31 bytes at most). Camera mask and recorded seconds stay as they are.
void fillInfoRecord(ReelcastClipInfo& target, const ReelcastClipInfo& source, const TimeRange& scope,
                    const PackedTime& copyTime = PackedTime::now());

} // namespace Vorel::clipextractor
