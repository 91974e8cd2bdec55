#include "ClipExtractor/ReelcastRecorder.h"

#include "ClipExtractor/ReelcastSourceTracker.h"
#include "ClipExtractor/ReelcastTargetWriter.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "storage/image/StorageLayout.h"
#include "storage/image/ZavroDisk.h"
#include "storage/model/StorageGroup.h"
#include "storage/records/EventLogRecord.h"
#include "storage/records/Frame.h"
#include "storage/records/TextInRecord.h"
#include "storage/reelcast/ReelcastClipInfo.h"
#include "storage/reelcast/ReelcastStorage.h"

#include <chrono>
#include <thread>

namespace Vorel::clipextractor {

namespace {

constexpr uint32_t kMiB = 1u << 20;

// The target refused a record while measuring: the estimate is full.
enum class TrackException { NoRoom = 1 };

// A failure whose job code is already decided.
struct Failure {
    int code;
    int line;
};

// The camera bit a frame is chosen by (an audio frame: its audio channel's); 0 for a channel out of range.
uint32_t cameraBit(const Frame& f) {
    const uint8_t channel = f.isAudio() ? f.audioChannel : f.channel;
    return channel < maxCameras ? 1u << channel : 0u;
}

class FramePlugin : public FrameTracker::Plugin {
public:
    FramePlugin(FrameTracker& tracker, uint32_t mask) : Plugin(tracker), mask_(mask) {}
    bool accept(const Frame& frame) override { return (cameraBit(frame) & mask_) != 0; }

private:
    uint32_t mask_;
};

class TextInPlugin : public TextInTracker::Plugin {
public:
    bool accept(const TextInRecord&) override { return true; }
};

// Runs one walk; turns what it throws into the recorder's exception, named and coded for the job.
template <class Walk>
void guarded(Walk&& walk) {
    try {
        walk();
    } catch (const Failure& f) {
        throw Exception("ReelcastRecorder", f.code, __FILE__, f.line);
    } catch (const Exception& e) {
        Trace::warn("ReelcastRecorder: %s (%d) %s\n", e.name(), e.code(), e.message());
        throw Exception("ReelcastRecorder", e.code() == 0 ? RecorderCode::nothing : RecorderCode::storage,
                        __FILE__, __LINE__);
    }
}

// Writes one frame; the size it takes, 0 for a damaged frame left out. A frame with its own fingerprint
// keeps it; one without is sealed by the writer.
uint32_t writeFrameChecked(ReelcastTargetWriter& target, const Frame& frame, bool measuring) {
    if (frame.indexBad || frame.dataBad)
        return 0;
    Frame copy;
    copy.assign(frame);
    FrameWriter::Seal seal = FrameWriter::Seal::keep;
    if (!copy.hasFingerprint()) {
        copy.flags |= FrameFlag::FINGERPRINT;
        seal = FrameWriter::Seal::sign;
    }
    if (target.writeFrame(copy, seal))
        return uint32_t(copy.storedSize());
    if (!measuring)
        throw Failure{RecorderCode::refused, __LINE__};
    if (target.refusal() == ReelcastTargetWriter::Refusal::NoRoom)
        throw TrackException::NoRoom;
    // A camera out of range or a failed count is an error of its own, not a full medium.
    Trace::warn("ReelcastRecorder: frame refused: %s\n", ReelcastTargetWriter::refusalText(target.refusal()));
    throw Failure{RecorderCode::storage, __LINE__};
}

uint32_t writeEventChecked(ReelcastTargetWriter& target, const EventLogRecord& record, bool measuring) {
    if (record.bad)
        return 0;
    if (target.writeEventLog(record))
        return EventLogRecord::recordSize;
    if (!measuring)
        throw Failure{RecorderCode::refused, __LINE__};
    if (target.refusal() == ReelcastTargetWriter::Refusal::NoRoom)
        throw TrackException::NoRoom;
    throw Failure{RecorderCode::storage, __LINE__};
}

uint32_t writeTextInChecked(ReelcastTargetWriter& target, const TextInRecord& record, bool measuring) {
    if (record.badEntry || record.badText)
        return 0;
    if (target.writeTextIn(record))
        return uint32_t(record.storedSize());
    if (!measuring)
        throw Failure{RecorderCode::refused, __LINE__};
    if (target.refusal() == ReelcastTargetWriter::Refusal::NoRoom)
        throw TrackException::NoRoom;
    throw Failure{RecorderCode::storage, __LINE__};
}

// Positions the source at the scope's begin (an open begin: the first record).
bool toBegin(ReelcastSourceTracker& source, const TimeRange& scope) {
    return scope.begin.isValid() ? source.moveTo(scope.begin, true) : source.first();
}

bool pastEnd(const ReelcastSourceTracker& source, const TimeRange& scope) {
    return scope.end.isValid() && source.lastSpot().isValid() && scope.end < source.lastSpot();
}

// How many bytes of "frame.dat" the source's storages can deliver: the section as far as the host file
// goes (a cut copy ends early). No image storage in the group: no bound.
uint64_t readableFrameData(const StorageGroup* group) {
    if (group == nullptr)
        return UINT64_MAX;
    uint64_t readable = 0;
    bool any = false;
    for (const Storage* s : group->storages()) {
        const auto* image = dynamic_cast<const ReelcastStorage*>(s);
        if (image == nullptr || image->disk() == nullptr)
            return UINT64_MAX;
        const StorageLayout& l = image->layout();
        const uint64_t at = l.frameDataOffset();
        const uint64_t host = image->disk()->hostSize();
        const uint64_t here = host > at ? std::min<uint64_t>(l.size(StorageLayout::FrameData), host - at) : 0;
        readable = std::max(readable, here);
        any = true;
    }
    return any ? readable : UINT64_MAX;
}

// What both walks pass over: a frame whose index, data or Spot is damaged, one the copy could not read
// (larger than the frame buffer, or stored past the readable frame data), and the inter frames of its
// camera after it up to the camera's next key frame (they cannot be decoded without it).
class FrameScreen {
public:
    explicit FrameScreen(uint64_t dataEnd) : dataEnd_(dataEnd) {}

    bool take(const Frame& f, bool leaps) {
        // The channel is checked before it is shifted: a damaged entry's channel is not to be trusted.
        const uint32_t bit = f.isAudio() ? 0u : (f.channel < maxCameras ? 1u << f.channel : 0u);
        if (f.indexBad || f.dataBad || leaps || !readable(f)) {
            badMask_ |= bit;
            Trace::print("skip BAD frame [%02d]\n", int(f.channel));
            return false;
        }
        if (f.type == FrameType::INTER && (badMask_ & bit) != 0) {
            Trace::print("skip BAD-related frame [%02d]\n", int(f.channel));
            return false;
        }
        if (f.type == FrameType::KEY)
            badMask_ &= ~bit;
        return true;
    }

private:
    bool readable(const Frame& f) const {
        return f.size <= ReelcastRecorder::bufferSize &&
               uint64_t(f.dataPosition) + f.storedSize() <= dataEnd_;
    }

    uint64_t dataEnd_;
    uint32_t badMask_ = 0;
};

} // namespace

ReelcastRecorder::ReelcastRecorder() : buffer_(new uint8_t[bufferSize]) {}

ReelcastRecorder::~ReelcastRecorder() = default;

bool ReelcastRecorder::keepGoing() {
    while (!canceled.load()) {
        if (!paused.load())
            return true;
        if (sleep)
            sleep(100);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void ReelcastRecorder::measure(StorageLayout& layout) {
    guarded([&] {
        ReelcastSourceTracker source;
        source.attach(sourceGroup, false);
        source.open(true);
        source.setChannels(cameraMask);
        ReelcastTargetWriter target;
        target.attach(nullptr);
        target.setInfoRecord(infoRecord);
        target.open();
        target.setLayout(layout);
        limited_ = false;
        limitBegin_ = scope.begin;
        limitEnd_ = scope.end;
        framesMeasured_ = 0;
        firstCounted_ = Spot();
        lastCounted_ = Spot();
        try {
            measureLoop(source, target);
            // The clips still pending are counted too: the copy writes them at its end.
            if (!target.flush())
                throw Failure{RecorderCode::storage, __LINE__};
            if (listener != nullptr)
                listener->measured(target.layout().totalSize());
        } catch (TrackException) {
            Trace::print("ReelcastRecorder::measure(): not enough space\n");
            // The copy stops before the record that did not fit, wherever the scope's end lies.
            limited_ = true;
            walkLimit_ = walkStep_;
            if (listener != nullptr) {
                listener->measured(target.layout().totalSize());
                listener->notEnoughSpace(source.lastSpot());
            }
        }
        // Closing stores camera mask and recorded seconds.
        target.close();
        layout.assign(target.layout());
        // The clip information spans the frames the export holds, within the scope.
        if (infoRecord != nullptr && firstCounted_.isValid())
            infoRecord->range = TimeRange(firstCounted_, lastCounted_);
    });
}

void ReelcastRecorder::measureLoop(ReelcastSourceTracker& source, ReelcastTargetWriter& target) {
    const StorageLayout& l = target.layout();
    uint64_t total = uint64_t(l.size(StorageLayout::Executable)) + l.size(StorageLayout::BankInfo) +
                     l.size(StorageLayout::StorageInfo) + l.size(StorageLayout::ClipData);
    uint64_t nextYield = total + kMiB;
    recordCount_ = 0;
    FrameScreen screen(readableFrameData(sourceGroup));
    source.setEnd(scope.end);
    walkStep_ = 0;
    for (bool have = toBegin(source, scope); have; have = source.next(), ++walkStep_) {
        if (!keepGoing() || pastEnd(source, scope))
            break;
        uint32_t size = 0;
        switch (source.currentKind()) {
        case ReelcastSourceTracker::FrameKind: {
            const Frame& f = *source.frame();
            if (!screen.take(f, source.outOfStep()) || (cameraBit(f) & cameraMask) == 0)
                break;
            size = writeFrameChecked(target, f, true);
            if (size != 0) {
                ++framesMeasured_;
                if (!f.isAudio()) {
                    if (!firstCounted_.isValid())
                        firstCounted_ = f.time;
                    lastCounted_ = f.time;
                }
            }
            break;
        }
        case ReelcastSourceTracker::EventKind:
            size = writeEventChecked(target, *source.eventLog(), true);
            break;
        case ReelcastSourceTracker::TextInKind:
            if (includeTextIn)
                size = writeTextInChecked(target, *source.textIn(), true);
            break;
        case ReelcastSourceTracker::None:
            break;
        }
        if (size == 0)
            continue;
        total += size;
        ++recordCount_;
        if (listener != nullptr)
            listener->measured(uint32_t(std::min<uint64_t>(total, UINT32_MAX)));
        if (total >= nextYield) {
            nextYield = total + kMiB;
            std::this_thread::yield();
        }
    }
}

void ReelcastRecorder::copy(StorageGroup& targetGroup, const StorageLayout& layout) {
    framesCopied_ = 0;
    guarded([&] {
        ReelcastSourceTracker source;
        source.attach(sourceGroup, false);
        source.frameTracker().setBuffer(buffer_.get(), bufferSize);
        source.open(true);
        source.setChannels(cameraMask);
        ReelcastTargetWriter target;
        target.attach(&targetGroup);
        // An image measured without a single frame has no frame section: nothing is to be copied.
        if (layout.size(StorageLayout::FrameData) == 0)
            throw Failure{RecorderCode::nothing, __LINE__};
        if (!target.open())
            throw Failure{RecorderCode::refused, __LINE__};
        copyLoop(source, target, layout);
        target.close();
    });
}

void ReelcastRecorder::copyLoop(ReelcastSourceTracker& source, ReelcastTargetWriter& target,
                                const StorageLayout& layout) {
    FramePlugin framePlugin(source.frameTracker(), cameraMask);
    TextInPlugin textPlugin;
    if (includeTextIn)
        source.textInTracker().setPlugin(&textPlugin);
    struct PluginOff {
        TextInTracker& t;
        ~PluginOff() { t.setPlugin(nullptr); }
    } pluginOff{source.textInTracker()};

    StorageLayout counting;
    uint64_t written = 0;
    uint64_t nextYield = kMiB;
    uint32_t done = 0;
    bool anyFrame = false;
    FrameScreen screen(readableFrameData(sourceGroup));
    // Where the measure of this scope ran out of room: the records from there on were not counted.
    const bool limited = limited_ && limitBegin_ == scope.begin;
    const uint64_t limit = limited ? walkLimit_ : UINT64_MAX;
    source.setEnd(limited ? limitEnd_ : scope.end);
    uint64_t step = 0;
    for (bool have = toBegin(source, scope); have; have = source.next(), ++step) {
        if (canceled.load())
            return;
        if (!keepGoing())
            return;
        if (pastEnd(source, scope) || step >= limit)
            break;
        uint32_t size = 0;
        bool stop = false;
        switch (source.currentKind()) {
        case ReelcastSourceTracker::FrameKind: {
            const Frame& f = *source.frame();
            if (!screen.take(f, source.outOfStep()) || (cameraBit(f) & cameraMask) == 0)
                continue;
            Frame sized;
            sized.assign(f);
            sized.flags |= FrameFlag::FINGERPRINT;
            const uint64_t stored = sized.storedSize();
            if (stored > UINT32_MAX || !counting.growFrames(FrameHeader::recordSize, uint32_t(stored)) ||
                counting.frameIndexDemand > layout.size(StorageLayout::FrameIndex) ||
                counting.frameDataDemand > layout.size(StorageLayout::FrameData)) {
                stop = true;
                break;
            }
            anyFrame = true;
            size = writeFrameChecked(target, f, false);
            if (size != 0)
                ++framesCopied_;
            break;
        }
        case ReelcastSourceTracker::EventKind: {
            const EventLogRecord& r = *source.eventLog();
            if (r.bad)
                continue;
            if (!counting.growEventLog(EventLogRecord::recordSize) ||
                counting.eventLogDemand > layout.size(StorageLayout::EventLog)) {
                stop = true;
                break;
            }
            size = writeEventChecked(target, r, false);
            break;
        }
        case ReelcastSourceTracker::TextInKind: {
            const TextInRecord& r = *source.textIn();
            if (!includeTextIn || r.badEntry || r.badText)
                continue;
            const uint64_t stored = r.storedSize();
            if (stored > UINT32_MAX || !counting.growTextIn(TextInRecord::headerSize, uint32_t(stored)) ||
                counting.textInIndexDemand > layout.size(StorageLayout::TextInIndex) ||
                counting.textInDataDemand > layout.size(StorageLayout::TextInData)) {
                stop = true;
                break;
            }
            size = writeTextInChecked(target, r, false);
            break;
        }
        case ReelcastSourceTracker::None:
            break;
        }
        if (stop)
            break;
        if (size == 0)
            continue;
        ++done;
        if (listener != nullptr)
            listener->progress(recordCount_ == 0
                                   ? 100u
                                   : uint32_t(std::min<uint64_t>(100, uint64_t(done) * 100 / recordCount_)));
        written += size;
        if (written >= nextYield) {
            nextYield = written + kMiB;
            Trace::print("copyLoop(): total-progress=%u\n", done);
            std::this_thread::yield();
        }
    }
    if (!anyFrame)
        throw Failure{RecorderCode::nothing, __LINE__};
    // The last clips and every writer's bank record: a copy is whole only when they are stored.
    if (!target.flush())
        throw Failure{RecorderCode::storage, __LINE__};
}

} // namespace Vorel::clipextractor
