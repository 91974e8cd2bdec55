/*
 * Runs one export from answered questions to closing message on the calling thread.
 * runReelcastExport resolves the range, picks a scope and loads the answers into the job;
 * runReelcastJob then attaches a Driver as the job's listener and starts the measure. The Driver
 * forwards each report to the observer, starts the copy from inside the measure's stepDone, and
 * keeps the end that the closing message is built from. The answers must be in the job before its
 * first start, and the Driver must stay attached until the runner returns.
 */
#include "ClipExtractor/ReelcastRun.h"

#include "foundation/InlineRunner.h"
#include "storage/model/StorageGroup.h"
#include "storage/reelcast/PasswordRecord.h"

#include <algorithm>

namespace Vorel::clipextractor {

namespace {

constexpr uint32_t kFallbackCapacity = 1048576;

// Drives the job as the dialog does, and passes every report on to the observer.
class Driver : public ReelCasterListener {
public:
    Driver(ReelCaster& job, InlineRunner& runner, const std::string& target, ReelCasterListener* observer)
        : job_(job), runner_(runner), target_(target), observer_(observer) {}
    ReelcastEnd end;
    // Still false after the run when no closing report arrived; runReelcastJob then answers
    // Canceled.
    bool ended = false;

    void stepBegun(int step) override {
        if (observer_ != nullptr)
            observer_->stepBegun(step);
    }
    void stepDone(int step, bool ok) override {
        if (observer_ != nullptr)
            observer_->stepDone(step, ok);
        // The condition does the work: after a good measure the call prepares and starts the copy
        // and returns true, so nothing is finished yet. Only a failed measure ends the run here,
        // and the observer has already heard of it.
        if (step == ReelCaster::Measure &&
            !reelcastMeasureDone(job_, ok, target_, [this](SearchAgent* a) { runner_.startAgent(a); }))
            finish({ReelcastEnd::Refused, 10073, false});
    }
    void askContinue(bool& answer) override {
        // Set before the observer is asked, so one that leaves answer alone still means Yes.
        answer = true;
        if (observer_ != nullptr)
            observer_->askContinue(answer);
    }
    void measured(uint32_t bytes) override {
        if (observer_ != nullptr)
            observer_->measured(bytes);
    }
    void progress(uint32_t percent) override {
        if (observer_ != nullptr)
            observer_->progress(percent);
    }
    void failed(int code) override {
        // Read before the observer runs, so the recorded end holds the job's state as the failure
        // was reported.
        const bool made = job_.madeFile();
        if (observer_ != nullptr)
            observer_->failed(code);
        finish({ReelcastEnd::Failed, code, made});
    }
    void canceled() override {
        if (observer_ != nullptr)
            observer_->canceled();
        finish({ReelcastEnd::Canceled, 0, false});
    }
    void completed() override {
        if (observer_ != nullptr)
            observer_->completed();
        finish({ReelcastEnd::Completed, 0, false});
    }

private:
    void finish(const ReelcastEnd& e) {
        // The first end wins: a cancel reported after a refusal leaves Refused with 10073 in
        // place.
        if (ended)
            return;
        ended = true;
        end = e;
    }
    ReelCaster& job_;
    InlineRunner& runner_;
    std::string target_;
    ReelCasterListener* observer_;
};

} // namespace

void setReelcastAnswers(ReelCaster& job, const Md5Digest* password, bool includeTextIn,
                        const std::string& sourcePath) {
    PasswordRecord& record = job.passwordRecord();
    record.isSet = password != nullptr ? 1 : 0;
    // Replaces a digest left by an earlier call when no password is given; with one, the
    // assignment below overwrites it.
    record.setDigest(std::string_view());
    if (password != nullptr)
        record.digest = *password;
    job.includeTextIn = includeTextIn;
    if (!sourcePath.empty())
        job.protectFile(sourcePath);
}

void beginReelcastMeasure(ReelCaster& job, StorageGroup* group, const TimeRange& scope, uint32_t cameraMask,
                          uint64_t capacity) {
    job.setScope(group, scope, cameraMask);
    if (capacity == 0)
        capacity = kFallbackCapacity;
    // The capacity goes over as low and high 32-bit halves: 0x180000000 becomes 0x80000000 and 1.
    job.prepareMeasure(uint32_t(capacity), uint32_t(capacity >> 32));
}

bool reelcastMeasureDone(ReelCaster& job, bool ok, const std::string& target,
                         const std::function<void(SearchAgent*)>& start) {
    if (!ok)
        return false;
    // The target must be set before start, which may run the job at once.
    job.prepareCopy(target);
    start(&job);
    return true;
}

ReelcastEnd runReelcastJob(ReelCaster& job, InlineRunner& runner, StorageGroup* group, const TimeRange& scope,
                           uint32_t cameraMask, uint64_t capacity, const std::string& target,
                           ReelCasterListener* observer) {
    Driver driver(job, runner, target, observer);
    job.setListener(&driver);
    beginReelcastMeasure(job, group, scope, cameraMask, capacity);
    runner.startAgent(&job);
    runner.runAll();
    // The driver lives on this stack frame, so the job must let go of it before the return.
    job.setListener(nullptr);
    return driver.ended ? driver.end : ReelcastEnd{ReelcastEnd::Canceled, 0, false};
}

std::string reelCastClosingMessage(const ReelCaster& job, const ReelcastEnd& end,
                                   const std::function<std::string(int id)>& text) {
    switch (end.kind) {
    case ReelcastEnd::Completed: {
        // What the new file lacks of the range (damaged frames, a partial copy) is said with the completion.
        const std::string note = reelCastCompletionNote(job);
        return note.empty() ? text(10074) : text(10074) + "\n" + note;
    }
    case ReelcastEnd::Canceled:
        return text(10075);
    case ReelcastEnd::Refused:
        // A refusal's code is itself a message id, unlike a failure's code, which is printed as a
        // number below.
        return text(end.code);
    case ReelcastEnd::Failed:
        break;
    }
    std::string message = "Reel-Cast saving failed (error " + std::to_string(end.code) +
                          "): " + reelCastFailureReason(job, end.code);
    // Only a file that was made can have been deleted.
    if (end.madeFile)
        message += "\nThe incomplete file was deleted.";
    return message;
}

ReelcastRunResult runReelcastExport(StorageGroup& group, const ReelcastClipInfo& sourceInfo,
                                    const ReelcastAnswers& answers,
                                    const std::function<std::string(int id)>& text,
                                    ReelCasterListener* observer,
                                    const std::function<void(ReelCaster&)>& setup) {
    ReelcastRunResult result;
    // Built before the range is resolved because the closing message of a refusal needs a job too.
    ReelCaster job(sourceInfo, answers.ownProgram, answers.fileOps);
    const ReelcastScopes found = resolveReelcastRange(group, answers.from, answers.to);
    result.scopes = found.scopes;
    if (found.refusal != 0) {
        result.end = {ReelcastEnd::Refused, found.refusal, false};
        result.message = reelCastClosingMessage(job, result.end, text);
        return result;
    }
    const int count = int(found.scopes.size());
    // One scope is taken without a list; of several, the chosen line.
    const int line = count == 1 ? 1 : answers.scopeLine == -1 ? count : answers.scopeLine;
    // With three scopes, -1 has become 3, while 0 and 4 end here with no message; with one scope
    // any scopeLine gives 1.
    if (line < 1 || line > count) {
        result.badLine = true;
        return result;
    }
    PasswordRecord typed;
    typed.setDigest(answers.password);
    setReelcastAnswers(job, answers.password.empty() ? nullptr : &typed.digest, answers.includeTextIn,
                       answers.sourcePath);
    // The job's record holds its own copy of the digest by now, so wiping this one does not affect
    // the export.
    wipeSecret(typed.digest.data(), typed.digest.size());
    InlineRunner runner(&group);
    // Runs after the answers are set and can override them; scope, capacity and target are set
    // later.
    if (setup)
        setup(job);
    // The capacity is capped at 2147483647, so 4 GiB is passed as that value, while 0 stays 0 and
    // selects the fallback.
    result.end = runReelcastJob(job, runner, &group, found.scopes[std::size_t(line - 1)], answers.cameraMask,
                                std::min<uint64_t>(answers.capacity, 0x7FFFFFFFu), answers.target, observer);
    result.scope = job.scope();
    result.message = reelCastClosingMessage(job, result.end, text);
    return result;
}

} // namespace Vorel::clipextractor
