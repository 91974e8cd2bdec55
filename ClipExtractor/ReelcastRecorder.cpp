#include "ClipExtractor/ReelcastRecorder.h"

#include "ClipExtractor/ReelcastSourceTracker.h"
#include "ClipExtractor/ReelcastTargetWriter.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "storage/image/StorageLayout.h"
#include "storage/model/StorageGroup.h"
#include "storage/records/EventLogRecord.h"
#include "storage/records/Frame.h"
#include "storage/records/TextInRecord.h"
#include "storage/reelcast/ReelcastClipInfo.h"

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
        try {
            measureLoop(source, target);
            if (listener != nullptr)
                listener->measured(target.layout().totalSize());
        } catch (TrackException) {
            Trace::print("ReelcastRecorder::measure(): not enough space\n");
            if (listener != nullptr) {
                listener->measured(target.layout().totalSize());
                listener->notEnoughSpace(source.lastSpot());
            }
        }
        // Closing counts the last clips and stores camera mask and recorded seconds.
        target.close();
        layout.assign(target.layout());
    });
}

void ReelcastRecorder::measureLoop(ReelcastSourceTracker& source, ReelcastTargetWriter& target) {
    const StorageLayout& l = target.layout();
    uint64_t total = uint64_t(l.size(StorageLayout::Executable)) + l.size(StorageLayout::BankInfo) +
                     l.size(StorageLayout::StorageInfo) + l.size(StorageLayout::ClipData);
    uint64_t nextYield = total + kMiB;
    recordCount_ = 0;
    for (bool have = toBegin(source, scope); have; have = source.next()) {
        if (!keepGoing() || pastEnd(source, scope))
            break;
        uint32_t size = 0;
        switch (source.currentKind()) {
        case ReelcastSourceTracker::FrameKind: {
            const Frame& f = *source.frame();
            if ((cameraBit(f) & cameraMask) != 0)
                size = writeFrameChecked(target, f, true);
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
    uint32_t badMask = 0;
    uint32_t done = 0;
    bool anyFrame = false;
    for (bool have = toBegin(source, scope); have; have = source.next()) {
        if (canceled.load())
            return;
        if (!keepGoing())
            return;
        if (pastEnd(source, scope))
            break;
        uint32_t size = 0;
        bool stop = false;
        switch (source.currentKind()) {
        case ReelcastSourceTracker::FrameKind: {
            const Frame& f = *source.frame();
            // The channel is checked before it is shifted: a damaged entry's channel is not to be trusted.
            const uint32_t bit = f.isAudio() ? 0u : (f.channel < maxCameras ? 1u << f.channel : 0u);
            if (f.indexBad || f.dataBad) {
                badMask |= bit;
                Trace::print("skip BAD frame [%02d]\n", int(f.channel));
                continue;
            }
            if (f.type == FrameType::INTER && (badMask & bit) != 0) {
                Trace::print("skip BAD-related frame [%02d]\n", int(f.channel));
                continue;
            }
            if (f.type == FrameType::KEY)
                badMask &= ~bit;
            if ((cameraBit(f) & cameraMask) == 0)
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
