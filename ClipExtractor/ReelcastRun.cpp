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
    bool ended = false;

    void stepBegun(int step) override {
        if (observer_ != nullptr)
            observer_->stepBegun(step);
    }
    void stepDone(int step, bool ok) override {
        if (observer_ != nullptr)
            observer_->stepDone(step, ok);
        if (step != ReelCaster::Measure)
            return;
        if (ok) {
            job_.prepareCopy(target_);
            runner_.startAgent(&job_);
            return;
        }
        finish({ReelcastEnd::Refused, 10073, false});
    }
    void askContinue(bool& answer) override {
        if (observer_ != nullptr) {
            bool ignored = true;
            observer_->askContinue(ignored);
        }
        answer = true;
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

void beginReelcastMeasure(ReelCaster& job, StorageGroup* group, const TimeRange& scope, uint32_t cameraMask,
                          uint32_t capacity) {
    job.setScope(group, scope, cameraMask);
    job.prepareMeasure(capacity == 0 ? kFallbackCapacity : capacity, 0);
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
    if (line < 1 || line > count) {
        result.badLine = true;
        return result;
    }
    if (!answers.sourcePath.empty())
        job.protectFile(answers.sourcePath);
    PasswordRecord& record = job.passwordRecord();
    record.isSet = answers.password.empty() ? 0 : 1;
    record.setDigest(answers.password);
    job.includeTextIn = answers.includeTextIn;
    InlineRunner runner(&group);
    Driver driver(job, runner, answers.target, observer);
    job.setListener(&driver);
    if (setup)
        setup(job);
    beginReelcastMeasure(job, &group, found.scopes[std::size_t(line - 1)], answers.cameraMask,
                         uint32_t(std::min<uint64_t>(answers.capacity, 0x7FFFFFFFu)));
    runner.startAgent(&job);
    runner.runAll();
    result.scope = job.scope();
    result.end = driver.ended ? driver.end : ReelcastEnd{ReelcastEnd::Canceled, 0, false};
    result.message = reelCastClosingMessage(job, result.end, text);
    job.setListener(nullptr);
    return result;
}

} // namespace Vorel::clipextractor
