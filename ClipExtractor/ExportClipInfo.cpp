#include "ClipExtractor/ExportClipInfo.h"

#include "storage/reelcast/ReelcastClipInfo.h"

#include <cstring>

namespace Vorel::clipextractor {

void fillInfoRecord(ReelcastClipInfo& target, const ReelcastClipInfo& source, const TimeRange& scope,
                    const PackedTime& copyTime) {
    // Within the scope, the span of the frames the export holds when measuring found it: a scope whose
    // ends lie past what the source can deliver (a cut copy) is not claimed.
    TimeRange range = scope;
    if (target.range.begin.isValid() && target.range.end.isValid()) {
        if (!range.begin.isValid() || range.begin < target.range.begin)
            range.begin = target.range.begin;
        if (!range.end.isValid() || target.range.end < range.end)
            range.end = target.range.end;
    }
    target.range = range;
    target.copyTime = Spot(source.copyTime.generation, copyTime, 0);
    std::memset(target.userName, 0, sizeof target.userName);
    std::memcpy(target.userName, kExportUserText, sizeof kExportUserText - 1);
    std::memcpy(target.siteName, source.siteName, sizeof target.siteName);
    target.siteName[ReelcastClipInfo::siteNameLength] = '\0';
    for (uint32_t c = 0; c < ReelcastClipInfo::cameraCount; ++c) {
        if ((target.channelMask >> c & 1u) == 0)
            continue;
        std::memset(target.cameraNames[c], 0, sizeof target.cameraNames[c]);
        std::memcpy(target.cameraNames[c], source.cameraNames[c], ReelcastClipInfo::cameraNameLength - 1);
    }
}

} // namespace Vorel::clipextractor
