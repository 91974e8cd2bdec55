#pragma once
// What a loader tells its owner: each recorded span as it is found, and the end of the job.
namespace Vorel {

struct ClipRecord;

class LoaderSink {
public:
    virtual ~LoaderSink() = default;
    // One span of the list, newest first; the record is valid only during the call.
    virtual void spanFound(const ClipRecord& span) = 0;
    // The job is over. complete is false when it was stopped or failed: the results may be partial, and
    // the owner goes on as after a full list (the first frame is still shown).
    virtual void loaded(bool complete) = 0;
};

} // namespace Vorel
