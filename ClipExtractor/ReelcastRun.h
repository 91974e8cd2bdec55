#pragma once
// An export as the "Save as Reel-Cast" dialog runs it once its questions are answered: the range resolved
// into its scopes (ClipExtractor/ReelcastScope.h), the chosen line's scope measured and copied by the job,
// the space question answered Yes, and the closing message the dialog shows. The dialog drives the same
// steps from its worker; runReelcastExport runs them on the calling thread (the command line, tests).

#include "ClipExtractor/ReelCaster.h"
#include "ClipExtractor/ReelcastScope.h"
#include "foundation/PackedTime.h"
#include "storage/reelcast/PasswordRecord.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Vorel {
class InlineRunner;
class SearchAgent;
class StorageGroup;
struct ReelcastClipInfo;
} // namespace Vorel

namespace Vorel::clipextractor {

// The one sequence of an export, for the dialog, the command line, the benchmarks and the tests alike:
// the job's answers set before its first start (setReelcastAnswers), the measure of the chosen scope
// started (beginReelcastMeasure), and once it measured, the copy started (reelcastMeasureDone).
// runReelcastJob runs that sequence on the calling thread.

// The new file's password (null: none; the digest of what was typed), whether text-in is copied, and the
// clip that is open, which the target may never be (empty: none).
void setReelcastAnswers(ReelCaster& job, const Md5Digest* password, bool includeTextIn,
                        const std::string& sourcePath);

// The job's start for the chosen scope: its scope and cameras, then the measure with the target's
// usable capacity (0: 1 MiB, as when the free space is unknown).
void beginReelcastMeasure(ReelCaster& job, StorageGroup* group, const TimeRange& scope, uint32_t cameraMask,
                          uint64_t capacity);

// The measure ended (ok: the copy may follow): the copy into target prepared and started through start.
// False when the measure said the space does not suffice (refusal 10073), and nothing was started.
bool reelcastMeasureDone(ReelCaster& job, bool ok, const std::string& target,
                         const std::function<void(SearchAgent*)>& start);

// How a run ended. Refused: before the job began, code the player's message id (10062, 10068 from the
// range, 10073 when the measure says the space does not suffice).
struct ReelcastEnd;

// Measures and copies scope into target on runner's thread (the job's listener is the run's own; observer,
// when given, hears every report as it comes and answers the space question, Yes without one).
ReelcastEnd runReelcastJob(ReelCaster& job, InlineRunner& runner, StorageGroup* group, const TimeRange& scope,
                           uint32_t cameraMask, uint64_t capacity, const std::string& target,
                           ReelCasterListener* observer = nullptr);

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

// Runs the export on this thread: the range resolved, the chosen line's scope run by runReelcastJob.
// observer (optional) hears every report of the job as it comes and answers the space question (Yes
// without one). setup runs on the job before its first start.
ReelcastRunResult runReelcastExport(StorageGroup& group, const ReelcastClipInfo& sourceInfo,
                                    const ReelcastAnswers& answers,
                                    const std::function<std::string(int id)>& text,
                                    ReelCasterListener* observer = nullptr,
                                    const std::function<void(ReelCaster&)>& setup = {});

} // namespace Vorel::clipextractor
