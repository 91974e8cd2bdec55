#include "ClipExtractor/ReelcastRecorder.h"

#include "ClipExtractor/FingerprintCounter.h"
#include "ClipExtractor/ReelcastSourceTracker.h"
#include "ClipExtractor/ReelcastTargetWriter.h"
#include "foundation/Exception.h"
#include "foundation/JobControl.h"
#include "foundation/Trace.h"
#include "storage/banks/FrameReader.h"
#include "storage/image/StorageLayout.h"
#include "storage/image/ZavroDisk.h"
#include "storage/model/Partition.h"
#include "storage/model/StorageGroup.h"
#include "storage/records/BankType.h"
#include "storage/records/ClipRecord.h"
#include "storage/records/EventLogRecord.h"
#include "storage/records/Frame.h"
#include "storage/records/TextInRecord.h"
#include "storage/reelcast/ReelcastClipInfo.h"
#include "storage/reelcast/ReelcastStorage.h"

#include "playback/DamagedGroupScreen.h"
#include "playback/PlayerPlugins.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <vector>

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

bool sameSecond(const Spot& a, const Spot& b) {
    return a.generation == b.generation && a.time == b.time;
}

// The camera bit a frame is chosen by (an audio frame: its audio channel's); 0 for a channel out of range.
uint32_t cameraBit(const Frame& f) {
    const uint8_t channel = f.isAudio() ? f.audioChannel : f.channel;
    return channel < maxCameras ? 1u << channel : 0u;
}

// Reads the data of the chosen cameras' frames from the begin on (the walk passes the frames before it).
class FramePlugin : public FrameTracker::Plugin {
public:
    FramePlugin(FrameTracker& tracker, uint32_t mask, const Spot& begin)
        : Plugin(tracker), mask_(mask), begin_(begin) {}
    bool accept(const Frame& frame) override {
        return (cameraBit(frame) & mask_) != 0 && (!begin_.isValid() || !(frame.time < begin_));
    }

private:
    uint32_t mask_;
    Spot begin_;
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

// Writes one frame; the size it takes, 0 for a damaged frame left out. A frame keeps its fingerprint
// byte for byte, and one without stays without: the export never seals a frame the recorder did not (in
// a recording whose frames are sealed, an unsealed one is what an edited frame looks like).
uint32_t writeFrameChecked(ReelcastTargetWriter& target, const Frame& frame, bool measuring) {
    if (frame.indexBad || frame.dataBad)
        return 0;
    // The target copies the record; the caller's stays as it was.
    if (target.writeFrame(frame, FrameWriter::Seal::keep))
        return uint32_t(frame.storedSize());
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
    // A text longer than any the player reads is a damaged entry (the copy's read refuses it): the
    // measure, which reads no text, must not count it either.
    if (record.badEntry || record.badText || record.length > TextInRecord::maxTextLength)
        return 0;
    if (target.writeTextIn(record))
        return uint32_t(record.storedSize());
    if (!measuring)
        throw Failure{RecorderCode::refused, __LINE__};
    if (target.refusal() == ReelcastTargetWriter::Refusal::NoRoom)
        throw TrackException::NoRoom;
    throw Failure{RecorderCode::storage, __LINE__};
}

// A record of the walk stored before the scope's begin (a damaged one by the Spot of the last sound one).
bool beforeScope(const ReelcastSourceTracker& source, const TimeRange& scope) {
    return scope.begin.isValid() && source.lastSpot().isValid() && source.lastSpot() < scope.begin;
}

bool pastEnd(const ReelcastSourceTracker& source, const TimeRange& scope, bool openEnd) {
    return !openEnd && scope.end.isValid() && source.lastSpot().isValid() && scope.end < source.lastSpot();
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

// The largest frame section of the source's image storages (no image storage: no bound).
uint64_t frameSectionEnd(const StorageGroup* group) {
    if (group == nullptr)
        return UINT64_MAX;
    uint64_t end = 0;
    bool any = false;
    for (const Storage* s : group->storages()) {
        const auto* image = dynamic_cast<const ReelcastStorage*>(s);
        if (image == nullptr)
            return UINT64_MAX;
        end = std::max<uint64_t>(end, image->layout().size(StorageLayout::FrameData));
        any = true;
    }
    return any ? end : UINT64_MAX;
}

// Calls visit with every frame bank of the group's partitions.
template <class Visit>
void forEachFrameBank(const StorageGroup* group, Visit&& visit) {
    if (group == nullptr)
        return;
    for (const Storage* s : group->storages())
        for (const Partition* p = s->partitions().head(); p != nullptr; p = Storage::PartitionList::next(p))
            for (unsigned t = BankType::FIRST_LISTED; t <= BankType::LAST_LISTED; ++t) {
                const Partition::BankList* banks = isFrameBankType(t) ? p->banksOfType(t) : nullptr;
                for (Bank* b = banks != nullptr ? banks->head() : nullptr; b != nullptr;
                     b = Partition::BankList::next(b))
                    visit(*b);
            }
}

// Whether a frame bank of the source records data past the end of its image's frame section: the layout
// record does not hold the frames the recorder wrote (it is damaged), rather than their entries.
bool layoutShortOfFrames(const StorageGroup* group) {
    if (group == nullptr)
        return false;
    for (const Storage* s : group->storages()) {
        const auto* image = dynamic_cast<const ReelcastStorage*>(s);
        if (image == nullptr)
            continue;
        const uint32_t section = image->layout().size(StorageLayout::FrameData);
        for (const Partition* p = s->partitions().head(); p != nullptr; p = Storage::PartitionList::next(p))
            for (unsigned t = BankType::FIRST_LISTED; t <= BankType::LAST_LISTED; ++t) {
                const Partition::BankList* banks = isFrameBankType(t) ? p->banksOfType(t) : nullptr;
                for (const Bank* b = banks != nullptr ? banks->head() : nullptr; b != nullptr;
                     b = Partition::BankList::next(b))
                    if (b->dataOffset > section)
                        return true;
            }
    }
    return false;
}

// What both walks pass over, in the order the player meets the frames: the shared rule for damaged
// groups of pictures, where a frame the copy could not read (larger than the frame buffer, or stored past
// the readable frame data) counts as damaged too.
class FrameScreen {
public:
    explicit FrameScreen(uint64_t dataEnd, uint64_t sectionEnd = UINT64_MAX)
        : dataEnd_(dataEnd), sectionEnd_(sectionEnd) {}

    // Plays as the player does from the walk's start: the cameras of mask rebuild their first inter frame
    // in play (see check(f, tracker)); shownFirst is the picture the player shows before it plays (from
    // the recording's first record), whose key frame does not count as one taken in play.
    void playFromStart(uint32_t mask, const Spot& shownFirst) {
        rebuildMask_ = mask;
        needKey_ = mask;
        shownFirst_ = shownFirst;
    }

    // The frame's entry places its data past the end of the frame section.
    bool pastSection(const Frame& f) const {
        return !f.indexBad && uint64_t(f.dataPosition) + f.storedSize() > sectionEnd_;
    }

    DamagedGroupScreen::Verdict check(const Frame& f) {
        // The player's rules as it plays forwards: damaged groups, and inter frames whose key frame was
        // lost (an entry that did not read, whose camera is unknown, or none before a camera's first).
        const DamagedGroupScreen::Verdict v = groups_.checkWithKey(f, !readable(f));
        if (v == DamagedGroupScreen::Verdict::damaged)
            Trace::print("skip BAD frame [%02d]\n", int(f.channel));
        else if (v == DamagedGroupScreen::Verdict::refused)
            Trace::print("skip BAD-related frame [%02d]\n", int(f.channel));
        return v;
    }

    // check, then the player's rebuild of a camera's first inter frame in play (no key frame of the camera
    // taken in play yet): shown only where the walk back over the frames before it, their data not read,
    // finds its group's key frame; otherwise refused, and the camera's next inter frame is tried again.
    // The tracker stands on the frame again afterwards; current() reads its data again.
    DamagedGroupScreen::Verdict check(const Frame& f, FrameTracker& tracker) {
        const DamagedGroupScreen::Verdict v = check(f);
        if (v != DamagedGroupScreen::Verdict::take || f.isAudio() || f.channel >= maxCameras ||
            (rebuildMask_ >> f.channel & 1u) == 0)
            return v;
        const uint32_t bit = 1u << f.channel;
        if (f.type == FrameType::KEY) {
            if (shownFirst_.isValid() && f.time == shownFirst_)
                shownFirst_ = Spot();
            else
                needKey_ &= ~bit;
            return v;
        }
        if (f.type != FrameType::INTER || (needKey_ & bit) == 0)
            return v;
        if (!keyFound(f, tracker))
            return DamagedGroupScreen::Verdict::refused;
        needKey_ &= ~bit;
        return v;
    }

private:
    static bool keyFound(const Frame& f, FrameTracker& tracker) {
        const unsigned channel = f.channel;
        const uint32_t keyId = f.keyId;
        bool found = false;
        {
            NoDataPlugin quiet(tracker);
            tracker.mark();
            int count = 0;
            for (const Frame* p = tracker.previous(); p != nullptr; p = tracker.previous()) {
                const DamagedGroupScreen::KeyWalk step = DamagedGroupScreen::keyWalkStep(*p, channel, keyId);
                if (step == DamagedGroupScreen::KeyWalk::skip)
                    continue;
                if (++count > DamagedGroupScreen::maxKeyWalk || step == DamagedGroupScreen::KeyWalk::missing)
                    break;
                if (step == DamagedGroupScreen::KeyWalk::found) {
                    found = true;
                    break;
                }
            }
            tracker.restore();
        }
        tracker.current();
        return found;
    }

    bool readable(const Frame& f) const {
        return f.size <= ReelcastRecorder::bufferSize &&
               uint64_t(f.dataPosition) + f.storedSize() <= dataEnd_;
    }

    uint64_t dataEnd_;
    uint64_t sectionEnd_;
    DamagedGroupScreen groups_;
    uint32_t rebuildMask_ = 0;
    uint32_t needKey_ = 0;
    Spot shownFirst_;
};

// The sound a copy from the recording's first record may hold before its first picture: what the player
// plays as it starts, walking from the first record towards the picture it shows first and stopping at an
// entry that did not read or whose Spot is not a time (it sorts past the picture). Sound stored before the
// first picture is played only so; the export's player would play all of it.
class LeadSound {
public:
    // passed: frames of the walk from the first record the player passes over whole, where the first key
    // frame it goes to does not read (that frame included).
    LeadSound(bool applies, const Spot& firstPicture, uint64_t passed)
        : applies_(applies), first_(firstPicture), passed_(passed) {}
    // Sees the next frame of the walk: true when it is sound the player passes over, or any frame before
    // where the player starts.
    bool passedOver(const Frame& f) {
        if (applies_ && passed_ > 0) {
            --passed_;
            return true;
        }
        if (!applies_ || met_)
            return false;
        if (!f.isAudio() && f.time == first_) {
            met_ = true;
            return false;
        }
        stopped_ = stopped_ || f.indexBad || !f.time.isValid();
        return f.isAudio() && stopped_;
    }

private:
    bool applies_;
    Spot first_;
    uint64_t passed_;
    bool met_ = false;
    bool stopped_ = false;
};

} // namespace

ReelcastRecorder::ReelcastRecorder() : buffer_(new uint8_t[bufferSize]) {}

ReelcastRecorder::~ReelcastRecorder() = default;

bool ReelcastRecorder::beforeBegin(const ReelcastSourceTracker& source) const {
    if (const Frame* f = source.frame(); f != nullptr) {
        // From the recording's first record no frame lies before the begin (event log and text-in
        // records keep the first second as their bound).
        if (openBegin)
            return false;
        const uint8_t channel = f->isAudio() ? f->audioChannel : f->channel;
        if (!f->indexBad && channel < maxCameras && cameraBegin[channel].isValid())
            return source.lastSpot().isValid() && source.lastSpot() < cameraBegin[channel];
    }
    return beforeScope(source, scope);
}

bool ReelcastRecorder::outside(const ReelcastSourceTracker& source) const {
    // A frame that leaps past the end lies outside a scope with an end of its own; to the recording's end
    // it is one of the frames stored there.
    return (source.outOfStep() && !openEnd) || beforeBegin(source);
}

void ReelcastRecorder::checkLate(ReelcastSourceTracker& source) const {
    // To the recording's end, a frame stored after its last Spot is copied when its record agrees with
    // its entry: both walks read the record, the measure reading no data.
    const Frame& f = *source.frame();
    if (openEnd && scope.end.isValid() && scope.end < f.time && !f.indexBad && !f.dataBad &&
        !source.frameTracker().dataLoaded())
        source.frameTracker().checkRecord();
}

bool ReelcastRecorder::keepGoing() const {
    if (control == nullptr)
        return !(stopRequested && stopRequested());
    return control->waitWhilePaused(stopRequested);
}

bool ReelcastRecorder::isPaused() const {
    return control != nullptr && control->paused();
}

void ReelcastRecorder::findCameraBegins() {
    cameraBegin.fill(Spot());
    if (sourceGroup == nullptr || openBegin || !scope.begin.isValid())
        return;
    const Spot asked = scope.begin;
    Spot earliest = asked;
    guarded([&] {
        ReelcastSourceTracker source;
        source.attach(sourceGroup, false);
        source.open(true);
        // Every camera, as the player walks them: the chosen ones are taken by their camera bit.
        source.setChannels(0xFFFFFFFFu);
        source.setEnd(scope.end);
        FrameScreen screen(readableFrameData(sourceGroup));
        screen.playFromStart(cameraMask, Spot());
        std::array<Spot, maxCameras> lastKey{};
        uint32_t met = 0; // cameras whose first picture from the begin on was met
        int pastEnd = 0;
        for (bool have = source.firstFrom(asked); have && (met & cameraMask) != cameraMask;
             have = source.next()) {
            if (!keepGoing())
                return;
            if (source.currentKind() != ReelcastSourceTracker::FrameKind)
                continue;
            const Frame& f = *source.frame();
            // The screen sees every frame the walk meets, as the copy's does.
            if (screen.check(f, source.frameTracker()) != DamagedGroupScreen::Verdict::take || f.isAudio() ||
                f.channel >= maxCameras || (cameraMask >> f.channel & 1u) == 0)
                continue;
            if (f.time < asked) {
                if (f.type == FrameType::KEY)
                    lastKey[f.channel] = f.time;
                continue;
            }
            if (!openEnd && scope.end.isValid() && scope.end < f.time) {
                if (++pastEnd > ReelcastSourceTracker::leapLookahead)
                    break;
                continue;
            }
            pastEnd = 0;
            if ((met >> f.channel & 1u) != 0)
                continue;
            met |= 1u << f.channel;
            if (f.type == FrameType::INTER && lastKey[f.channel].isValid()) {
                cameraBegin[f.channel] = lastKey[f.channel];
                if (lastKey[f.channel] < earliest)
                    earliest = lastKey[f.channel];
            }
        }
    });
    if (!(earliest < asked)) {
        cameraBegin.fill(Spot());
        return;
    }
    // Every other camera still begins at the asked begin: its frames before it are not its lead-in.
    for (Spot& b : cameraBegin)
        if (!b.isValid())
            b = asked;
    scope.begin = earliest;
}

Spot ReelcastRecorder::firstShownPicture() {
    // As the player goes to the first picture: the first key frame its entry and the damaged groups allow,
    // its record read; where that does not read the player shows nothing there and plays from the frame
    // after it, every frame stored up to it passed over.
    Spot found;
    startPassed_ = 0;
    guarded([&] {
        ReelcastSourceTracker source;
        source.attach(sourceGroup, false);
        source.open(true);
        source.setChannels(0xFFFFFFFFu);
        DamagedGroupScreen groups;
        uint64_t walked = 0;
        for (bool have = source.first(); have && !found.isValid(); have = source.next()) {
            if (!keepGoing())
                return;
            if (source.currentKind() != ReelcastSourceTracker::FrameKind)
                continue;
            ++walked;
            const Frame& f = *source.frame();
            if (groups.check(f) != DamagedGroupScreen::Verdict::take || f.type != FrameType::KEY ||
                f.channel >= maxCameras)
                continue;
            if (f.size <= bufferSize && source.frameTracker().checkRecord()) {
                found = f.time;
                return;
            }
            startPassed_ = walked;
            return;
        }
    });
    return found;
}

void ReelcastRecorder::measure(StorageLayout& layout) {
    guarded([&] {
        ReelcastSourceTracker source;
        source.attach(sourceGroup, false);
        source.open(true);
        // Every camera, as the player walks them: the chosen ones are taken by their camera bit.
        source.setChannels(0xFFFFFFFFu);
        ReelcastTargetWriter target;
        target.attach(nullptr);
        target.setInfoRecord(infoRecord);
        target.open();
        target.setLayout(layout);
        limited_ = false;
        limitBegin_ = scope.begin;
        limitEnd_ = scope.end;
        firstPicture_ = openBegin ? firstShownPicture() : Spot();
        framesMeasured_ = 0;
        picturesMeasured_ = 0;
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
        // The clip bank's slot must never end full (a slot filled to the end of its segment does not read):
        // room for one record more than the copy writes, where it fits.
        if (target.layout().clipDataDemand > 0)
            target.layout().growClipData(ClipRecord::recordSize);
        // Closing stores camera mask and recorded seconds.
        target.close();
        layout.assign(target.layout());
        // The clip information spans every frame the export holds (sound included), within the scope.
        if (infoRecord != nullptr && firstCounted_.isValid())
            infoRecord->range = TimeRange(firstCounted_, lastCounted_);
    });
}

void ReelcastRecorder::measureLoop(ReelcastSourceTracker& source, ReelcastTargetWriter& target) {
    const StorageLayout& l = target.layout();
    uint64_t total = uint64_t(l.size(StorageLayout::Executable)) + l.size(StorageLayout::BankInfo) +
                     l.size(StorageLayout::StorageInfo) + l.size(StorageLayout::ClipData);
    uint64_t nextYield = total + kMiB;
    uint64_t toldMiB = UINT64_MAX;
    recordCount_ = 0;
    FrameScreen screen(readableFrameData(sourceGroup));
    screen.playFromStart(cameraMask, firstPicture_);
    LeadSound lead(openBegin, firstPicture_, startPassed_);
    source.setEnd(scope.end);
    walkStep_ = 0;
    // Both walks enter where the banks' own ranges place the begin (ReelcastSourceTracker::firstFrom),
    // rather than at a search's landing on it: a search over a damaged index lands by how much of it is
    // known to be damaged, which the first walk changes. The bank before the begin's brings each
    // camera's last key frame before it, so that the damaged groups reaching into the scope are the
    // player's too. The copy enters where the measure did.
    walkFrom_ = openBegin ? Spot() : scope.begin;
    for (bool have = source.firstFrom(walkFrom_); have; have = source.next(), ++walkStep_) {
        if (!keepGoing() || pastEnd(source, scope, openEnd))
            break;
        uint32_t size = 0;
        switch (source.currentKind()) {
        case ReelcastSourceTracker::FrameKind: {
            const Frame& f = *source.frame();
            checkLate(source);
            const bool passedOver = lead.passedOver(f);
            if (screen.check(f, source.frameTracker()) != DamagedGroupScreen::Verdict::take ||
                outside(source) || (cameraBit(f) & cameraMask) == 0 || passedOver)
                break;
            size = writeFrameChecked(target, f, true);
            if (size != 0) {
                ++framesMeasured_;
                picturesMeasured_ += f.isAudio() ? 0 : 1;
                if (!firstCounted_.isValid() || f.time < firstCounted_)
                    firstCounted_ = f.time;
                if (!lastCounted_.isValid() || lastCounted_ < f.time)
                    lastCounted_ = f.time;
            }
            break;
        }
        case ReelcastSourceTracker::EventKind:
            if (!beforeBegin(source) && source.eventLog()->time.isValid())
                size = writeEventChecked(target, *source.eventLog(), true);
            break;
        case ReelcastSourceTracker::TextInKind:
            if (includeTextIn && !beforeBegin(source) && source.textIn()->time.isValid())
                size = writeTextInChecked(target, *source.textIn(), true);
            break;
        case ReelcastSourceTracker::None:
            break;
        }
        if (size == 0)
            continue;
        total += size;
        ++recordCount_;
        // Told once a MiB (what the dialog shows), not once a record: its listener takes a lock.
        if (listener != nullptr && (total >> 20) != toldMiB) {
            toldMiB = total >> 20;
            listener->measured(uint32_t(std::min<uint64_t>(total, UINT32_MAX)));
        }
        if (total >= nextYield) {
            nextYield = total + kMiB;
            std::this_thread::yield();
        }
    }
}

bool ReelcastRecorder::sourceReadFailed() {
    if (sourceGroup != nullptr && !readFault_.happened)
        readFault_ = sourceGroup->readFault();
    return readFault_.happened;
}

void ReelcastRecorder::copy(StorageGroup& targetGroup, const StorageLayout& layout) {
    framesCopied_ = 0;
    framesUnverified_ = 0;
    copied_.clear();
    readFault_ = GroupReadFault();
    leftOut_ = LeftOut();
    framesPastLayout_ = 0;
    copiedUpTo_ = Spot();
    beforeLastSecond_ = Spot();
    wholeUpTo_ = Spot();
    failedAt_ = Spot();
    walkedTo_ = Spot();
    try {
        guarded([&] {
            ReelcastSourceTracker source;
            source.attach(sourceGroup, false);
            source.frameTracker().setBuffer(buffer_.get(), bufferSize);
            source.open(true);
            // Every camera, as the player walks them: the chosen ones are taken by their camera bit.
            source.setChannels(0xFFFFFFFFu);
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
    } catch (const Exception& e) {
        // Whatever failed, a source that stopped being readable meanwhile is the cause to tell.
        if (e.code() != RecorderCode::unreadable && sourceReadFailed()) {
            failedAt_ = walkedTo_.isValid() ? walkedTo_ : scope.begin;
            throw Exception("ReelcastRecorder", RecorderCode::unreadable, __FILE__, __LINE__);
        }
        throw;
    }
}

void ReelcastRecorder::copyLoop(ReelcastSourceTracker& source, ReelcastTargetWriter& target,
                                const StorageLayout& layout) {
    FramePlugin framePlugin(source.frameTracker(), cameraMask, openBegin ? Spot() : scope.begin);
    // A text-in record's text is read only when it is copied, after the walk ordered it by its index
    // entry (the text's own header may disagree with the entry, as the measure never reads it).
    std::vector<uint8_t> text(TextInRecord::maxTextLength);

    StorageLayout counting;
    uint64_t written = 0;
    uint64_t nextYield = kMiB;
    uint32_t done = 0;
    bool anyPicture = false;
    FrameScreen screen(readableFrameData(sourceGroup), frameSectionEnd(sourceGroup));
    screen.playFromStart(cameraMask, firstPicture_);
    LeadSound lead(openBegin, firstPicture_, startPassed_);
    // The player's verdict on each frame's fingerprint, counted for the copy's note (judged beside the
    // copy; the count is taken whichever way the walk ends).
    struct Unverified {
        FingerprintCounter counter;
        uint32_t& total;
        ~Unverified() { total += counter.finish(); }
    } fingerprints{{}, framesUnverified_};
    const bool layoutShort = layoutShortOfFrames(sourceGroup);
    // Where the measure of this scope ran out of room: the records from there on were not counted.
    const bool limited = limited_ && limitBegin_ == scope.begin;
    const uint64_t limit = limited ? walkLimit_ : UINT64_MAX;
    source.setEnd(limited ? limitEnd_ : scope.end);
    // A record the measure did not count: the recording changed under the export.
    auto changed = [&](const Spot& at) {
        Trace::warn("ReelcastRecorder::copyLoop(): a record the measure did not count\n");
        failedAt_ = at;
        throw Failure{RecorderCode::changed, __LINE__};
    };
    // A record the measure counted and the copy cannot read: the source is no longer what was measured.
    auto unreadable = [&](const Spot& at) {
        if (!sourceReadFailed())
            return false;
        failedAt_ = at;
        throw Failure{RecorderCode::unreadable, __LINE__};
    };
    uint64_t step = 0;
    bool entered = false;     // the walk has met a record of the scope
    bool unplacedBad = false; // entries that did not read were met since the last frame that did
    auto noteLeftOut = [this](Spot at) {
        // A Spot outside the scope is not the frame's own (its entry was damaged where it was stored
        // amid the scope): the frame lies after the last one copied.
        if (at.isValid() &&
            ((scope.begin.isValid() && at < scope.begin) || (scope.end.isValid() && scope.end < at)))
            at = copiedUpTo_;
        if (!at.isValid())
            return;
        if (!leftOut_.first.isValid() || at < leftOut_.first)
            leftOut_.first = at;
        if (!leftOut_.last.isValid() || leftOut_.last < at)
            leftOut_.last = at;
    };
    // Where the measure of this scope entered, so that both walks meet the same records in the same steps.
    const Spot from = limitBegin_ == scope.begin ? walkFrom_ : openBegin ? Spot() : scope.begin;
    for (bool have = source.firstFrom(from); have; have = source.next(), ++step) {
        if (!keepGoing())
            return;
        if (pastEnd(source, scope, openEnd && !limited))
            break;
        if (step >= limit) {
            // The first record left out by the limit: a second it shares with the last frame written is
            // not held whole.
            wholeUpTo_ = source.lastSpot().isValid() && sameSecond(source.lastSpot(), copiedUpTo_)
                             ? beforeLastSecond_
                             : copiedUpTo_;
            break;
        }
        if (source.lastSpot().isValid())
            walkedTo_ = source.lastSpot();
        entered = entered || !beforeBegin(source);
        uint32_t size = 0;
        switch (source.currentKind()) {
        case ReelcastSourceTracker::FrameKind: {
            const Frame& f = *source.frame();
            // A frame stored inside the scope whose Spot lies before its begin has no data read: its record
            // tells whether it is damaged, as the player finds when it reads it.
            if (entered && !f.indexBad && !f.dataBad && beforeBegin(source) &&
                (cameraBit(f) & cameraMask) != 0 && !source.frameTracker().dataLoaded())
                source.frameTracker().checkRecord();
            checkLate(source);
            const bool passedOver = lead.passedOver(f);
            const DamagedGroupScreen::Verdict verdict = screen.check(f, source.frameTracker());
            // A frame stored inside the scope whose Spot leaps past the scope's own end is played there
            // but not copied: it counts with the frames left out.
            const bool leapsOut = source.outOfStep() && !openEnd && !beforeBegin(source);
            // A damaged frame stored inside the scope whose Spot lies before its begin is not played
            // anywhere: it counts with the frames left out, as one stored there.
            const bool damagedBefore = entered && beforeBegin(source) && (f.indexBad || f.dataBad);
            if (outside(source) && !leapsOut && !damagedBefore)
                continue;
            // A damaged entry's channel cannot be trusted: it counts for the range whatever its camera.
            if (!f.indexBad && (cameraBit(f) & cameraMask) == 0)
                continue;
            if (leapsOut) {
                // Told by where it is stored: the time it carries lies outside the scope.
                ++leftOut_.frames;
                noteLeftOut(source.lastSpot());
                continue;
            }
            // An entry that did not read has no time of its own: it lies between the last frame before it
            // and the first after it.
            if (!f.indexBad && unplacedBad) {
                noteLeftOut(f.time);
                unplacedBad = false;
            }
            if (passedOver && verdict == DamagedGroupScreen::Verdict::take) {
                // Sound the player passes over as it starts: not played from the source, not copied.
                ++leftOut_.frames;
                noteLeftOut(f.time);
                continue;
            }
            if (verdict != DamagedGroupScreen::Verdict::take) {
                if (f.dataBad && !f.indexBad)
                    unreadable(f.time);
                ++leftOut_.frames;
                if (layoutShort && screen.pastSection(f))
                    ++framesPastLayout_;
                noteLeftOut(f.indexBad ? source.lastSpot() : f.time);
                unplacedBad = unplacedBad || f.indexBad;
                continue;
            }
            const uint64_t stored = f.storedSize();
            if (stored > UINT32_MAX || !counting.growFrames(FrameHeader::recordSize, uint32_t(stored)) ||
                counting.frameIndexDemand > layout.size(StorageLayout::FrameIndex) ||
                counting.frameDataDemand > layout.size(StorageLayout::FrameData))
                changed(f.time);
            anyPicture = anyPicture || !f.isAudio();
            size = writeFrameChecked(target, f, false);
            if (size != 0) {
                ++framesCopied_;
                copied_.addFrame(f);
                fingerprints.counter.add(f);
                if (!copiedUpTo_.isValid() || copiedUpTo_ < f.time) {
                    if (copiedUpTo_.isValid() && !sameSecond(copiedUpTo_, f.time))
                        beforeLastSecond_ = copiedUpTo_;
                    copiedUpTo_ = f.time;
                }
            }
            break;
        }
        case ReelcastSourceTracker::EventKind: {
            const EventLogRecord& r = *source.eventLog();
            if (r.bad || beforeBegin(source) || !r.time.isValid())
                continue;
            if (!counting.growEventLog(EventLogRecord::recordSize) ||
                counting.eventLogDemand > layout.size(StorageLayout::EventLog))
                changed(r.time);
            size = writeEventChecked(target, r, false);
            break;
        }
        case ReelcastSourceTracker::TextInKind: {
            const TextInRecord& entry = *source.textIn();
            if (!includeTextIn || beforeBegin(source) || entry.badEntry || !entry.time.isValid())
                continue;
            // The record is copied with its text and the time of its entry, by which the player finds it.
            const Spot at = entry.time;
            source.textInTracker().chain().readText(text.data(), uint32_t(text.size()));
            TextInRecord r = *source.textInTracker().chain().current();
            r.time = at;
            if (r.badText && !r.badEntry)
                unreadable(r.time);
            if (r.badEntry || r.badText)
                continue;
            const uint64_t stored = r.storedSize();
            if (stored > UINT32_MAX || !counting.growTextIn(TextInRecord::headerSize, uint32_t(stored)) ||
                counting.textInIndexDemand > layout.size(StorageLayout::TextInIndex) ||
                counting.textInDataDemand > layout.size(StorageLayout::TextInData))
                changed(r.time);
            size = writeTextInChecked(target, r, false);
            copied_.textIns += size != 0 ? 1 : 0;
            break;
        }
        case ReelcastSourceTracker::None:
            break;
        }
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
    // A walk that ended early because the source's index stopped reading: not a whole copy.
    if (sourceReadFailed()) {
        failedAt_ = walkedTo_.isValid() ? walkedTo_ : scope.begin;
        throw Failure{RecorderCode::unreadable, __LINE__};
    }
    // The entries a frame bank stores before its first index are met by no walk, the player's included:
    // those of the chosen cameras inside the bank's own range (a bank trimmed at its start moves its begin
    // past what it let go) and the scope are frames of the range left out.
    if (!limited)
        forEachFrameBank(sourceGroup, [&](Bank& bank) {
            if (bank.firstIndexOffset == 0)
                return;
            FrameReader reader;
            try {
                if (!reader.BankReader::hangOn(&bank))
                    return;
                reader.entriesBeforeFirst([&](const FrameHeader& e) {
                    const uint8_t channel = e.isAudio() ? e.audioChannel : e.channel;
                    if (channel >= maxCameras || (cameraMask >> channel & 1u) == 0 ||
                        (bank.begin.isValid() && e.time < bank.begin) ||
                        (bank.end.isValid() && bank.end < e.time) ||
                        (!openBegin && scope.begin.isValid() && e.time < scope.begin) ||
                        (!openEnd && scope.end.isValid() && scope.end < e.time))
                        return;
                    ++leftOut_.frames;
                    noteLeftOut(e.time);
                });
            } catch (const Exception&) {
                // What cannot be read of them is not counted.
            }
            reader.hangOff();
        });
    if (!anyPicture)
        throw Failure{RecorderCode::nothing, __LINE__};
    // The last clips and every writer's bank record: a copy is whole only when they are stored.
    if (!target.flush())
        throw Failure{RecorderCode::storage, __LINE__};
    copied_.clips = target.clipsWritten();
}

} // namespace Vorel::clipextractor
