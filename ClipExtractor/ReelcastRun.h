#pragma once
// An export as the "Save as Reel-Cast" dialog runs it once its questions are answered: the range resolved
// into its scopes (ClipExtractor/ReelcastScope.h), the chosen line's scope measured and copied by the job,
// the space question answered Yes, and the closing message the dialog shows. The dialog drives the same
// steps from its worker; runReelcastExport runs them on the calling thread (the command line, tests).

#include "ClipExtractor/ReelCaster.h"
#include "ClipExtractor/ReelcastScope.h"
#include "foundation/PackedTime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Vorel {
class StorageGroup;
struct ReelcastClipInfo;
} // namespace Vorel

namespace Vorel::clipextractor {

// The job's start for the chosen scope: its scope and cameras, then the measure with the target's
// usable capacity (0: 1 MiB, as when the free space is unknown).
void beginReelcastMeasure(ReelCaster& job, StorageGroup* group, const TimeRange& scope, uint32_t cameraMask,
                          uint32_t capacity);

// How a run ended. Refused: before the job began, code the player's message id (10062, 10068 from the
// range, 10073 when the measure says the space does not suffice).
struct ReelcastEnd {
    enum Kind { Completed, Canceled, Failed, Refused };
    Kind kind = Failed;
    int code = 0;          // the failure code, or the refusal's message id
    bool madeFile = false; // the failed run had made its temporary file (now deleted)
};

// The dialog's closing message of a run; text gives the player's strings by id.
std::string reelCastClosingMessage(const ReelCaster& job, const ReelcastEnd& end,
                                   const std::function<std::string(int id)>& text);

// What the dialog asked, answered.
struct ReelcastAnswers {
    PackedTime from = PackedTime::invalid(); // invalid: the recording's first second
    PackedTime to = PackedTime::invalid();   // invalid: the recording's last second
    uint32_t cameraMask = 0xFFFFFFFFu;
    bool includeTextIn = true;
    std::string password;   // the new file's; empty: none
    int scopeLine = 1;      // the scope list's line (1-based; -1 the last) where several match
    uint64_t capacity = 0;  // the target folder's usable space
    std::string target;     // replaced when it exists, once the new file is complete
    std::string sourcePath; // never the target
    std::string ownProgram = "/proc/self/exe";
    ExportFileOps* fileOps = nullptr;
};

struct ReelcastRunResult {
    ReelcastEnd end;
    std::string message;           // the closing message
    std::vector<TimeRange> scopes; // the scope list
    TimeRange scope;               // the scope the job copied (its begin corrected)
    bool badLine = false;          // scopeLine names no line of the list (nothing ran)
};

// Runs the export on this thread. observer (optional) hears every report of the job as it comes; the
// run itself answers the space question Yes and starts the copy after the measure. setup runs on the
// job before its first start.
ReelcastRunResult runReelcastExport(StorageGroup& group, const ReelcastClipInfo& sourceInfo,
                                    const ReelcastAnswers& answers,
                                    const std::function<std::string(int id)>& text,
                                    ReelCasterListener* observer = nullptr,
                                    const std::function<void(ReelCaster&)>& setup = {});

} // namespace Vorel::clipextractor
