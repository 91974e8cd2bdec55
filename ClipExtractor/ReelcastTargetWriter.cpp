#include "ClipExtractor/ReelcastTargetWriter.h"

#include "foundation/PackedTime.h"
#include "storage/model/Bank.h"
#include "storage/model/BankPool.h"
#include "storage/model/Partition.h"
#include "storage/model/Storage.h"
#include "storage/model/StorageGroup.h"
#include "storage/records/EventLogRecord.h"
#include "storage/records/Frame.h"
#include "storage/records/TextInRecord.h"
#include "storage/reelcast/ReelcastClipInfo.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace Vorel::clipextractor {

namespace {

constexpr uint32_t kIndexEntryBytes = FrameHeader::recordSize;
// Frames of one run of recording are at most this far apart.
constexpr int64_t kSegmentGapSeconds = 10;

int64_t secondsBetween(const Spot& a, const Spot& b) {
    return spanBetween(a.time, b.time).totalSeconds();
}

// The same calendar minute (all fields but the seconds equal): less than a minute apart.
bool sameMinute(const Spot& a, const Spot& b) {
    return (a.time.value() >> 6) == (b.time.value() >> 6);
}

bool hasRoomFor(Storage& storage, std::initializer_list<const char*> sections) {
    for (const char* name : sections) {
        uint32_t size = 0;
        uint64_t offset = 0;
        if (!storage.determine(size, offset, name) || size == 0)
            return false;
    }
    return true;
}

} // namespace

ReelcastTargetWriter::~ReelcastTargetWriter() {
    detach();
}

const char* ReelcastTargetWriter::refusalText(Refusal refusal) {
    switch (refusal) {
    case Refusal::None:
        return "no refusal";
    case Refusal::NotOpen:
        return "the target is not open";
    case Refusal::BadCamera:
        return "the frame's camera channel is out of range (32 or more)";
    case Refusal::NoRoom:
        return "the estimate passed the capacity of the target";
    case Refusal::WriteFailed:
        return "writing to the target failed";
    case Refusal::BadTime:
        return "the record's time is not valid";
    }
    return "unknown refusal";
}

ReelcastTargetWriter::Refusal ReelcastTargetWriter::failedWrite() const {
    return isMeasuring() ? Refusal::NoRoom : Refusal::WriteFailed;
}

bool ReelcastTargetWriter::refuse(Refusal why) {
    refusal_ = why;
    return false;
}

void ReelcastTargetWriter::attach(StorageGroup* targetGroup) {
    detach();
    targetGroup_ = targetGroup;
    if (targetGroup_ != nullptr) {
        frameWriter_.initWithType(BankType::TIME_LAPSE);
        frameWriter_.init();
        textInWriter_.init();
        eventLogWriter_.init();
        clipWriter_.init();
    } else {
        layout_.resetEstimate();
        segmentBegin_ = Spot();
        segmentLast_ = Spot();
        totalSeconds_ = 0;
    }
}

void ReelcastTargetWriter::giveBack(Bank** banks, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (banks[i] != nullptr && !banks[i]->writer && banks[i]->owner() != nullptr)
            banks[i]->owner()->putBank(*banks[i]);
}

bool ReelcastTargetWriter::open() {
    if (open_)
        close();
    refusal_ = Refusal::None;
    clipsWritten_ = 0;
    if (targetGroup_ != nullptr) {
        Storage* storage = targetGroup_->acquireWriter();
        if (storage == nullptr) {
            targetGroup_->releaseWriter();
            return refuse(Refusal::WriteFailed);
        }
        Bank* banks[4] = {};
        if (!storage->takeFreeBanks(banks, 4)) {
            targetGroup_->releaseWriter();
            return refuse(Refusal::WriteFailed);
        }
        partition_ = storage->pool().takePartition();
        if (partition_ == nullptr) {
            giveBack(banks, 4);
            targetGroup_->releaseWriter();
            return refuse(Refusal::WriteFailed);
        }
        partition_->setStorage(storage);
        // No cursor can be positioned in a section of no bytes. An image measured without text-in or
        // event-log records has such sections: their writer stays off, and records of that kind are
        // refused. The frame and clip writers are always needed.
        const bool needed[4] = {true, hasRoomFor(*storage, {"textIn.idx", "textIn.dat"}),
                                hasRoomFor(*storage, {"eventLog.dat"}), true};
        BankWriter* writers[4] = {&frameWriter_, &textInWriter_, &eventLogWriter_, &clipWriter_};
        bool hung = true;
        for (uint32_t i = 0; hung && i < 4; ++i) {
            if (!needed[i])
                continue;
            hung = writers[i]->hangOnPartition(partition_, banks[i]);
            // A writer that failed has put its bank back already; the others are left to give back.
            banks[i] = nullptr;
        }
        if (hung)
            giveBack(banks, 4);
        if (!hung) {
            for (BankWriter* w : writers)
                w->hangOff();
            giveBack(banks, 4);
            storage->pool().returnPartition(partition_);
            partition_ = nullptr;
            targetGroup_->releaseWriter();
            return refuse(Refusal::WriteFailed);
        }
    } else {
        layout_.reset();
    }
    open_ = true;
    for (ClipRecord& clip : clips_)
        clip.clear();
    lastGeneration_ = -1;
    firstFrameBank_ = 0xFFFF;
    return true;
}

bool ReelcastTargetWriter::noteRecordTime(int camera, const Spot& spot) {
    if (lastGeneration_ < 0 || lastGeneration_ != int64_t(spot.generation)) {
        lastGeneration_ = int64_t(spot.generation);
        return flushClips();
    }
    if (camera < 0)
        return true;
    const Spot& end = clips_[size_t(camera)].range.end;
    // Whole minutes of the span, either way: 59 seconds apart is still one stretch (and so is the same
    // calendar minute, told without converting the times).
    if (end.isValid() && !sameMinute(spot, end) && secondsBetween(spot, end) / 60 != 0)
        return flushClips();
    return true;
}

bool ReelcastTargetWriter::opensClip(int camera, const Spot& spot) const {
    // A clip without valid bounds is never written.
    if (!spot.isValid())
        return false;
    if (lastGeneration_ < 0 || lastGeneration_ != int64_t(spot.generation))
        return true;
    const ClipRecord& clip = clips_[size_t(camera)];
    if (clip.channel == 255 || !clip.range.begin.isValid() || !clip.range.end.isValid())
        return true;
    if (sameMinute(spot, clip.range.end))
        return false;
    // A gap that closes every camera's clip leaves the others empty: their next frames open theirs.
    return secondsBetween(spot, clip.range.end) / 60 != 0;
}

bool ReelcastTargetWriter::writeFrame(const Frame& frame, FrameWriter::Seal seal) {
    if (!open_)
        return refuse(Refusal::NotOpen);
    // The channel indexes the pending clips and shifts into camera masks: it is checked before any use.
    if (frame.channel >= maxCameras)
        return refuse(Refusal::BadCamera);
    if (!frame.time.isValid())
        return refuse(Refusal::BadTime);
    refusal_ = Refusal::None;
    const bool video = !frame.isAudio();
    // The record goes in (or is counted) first: a refused record leaves the pending clips as they were.
    if (targetGroup_ == nullptr) {
        // The clip record a frame opens is counted with the frame, so that the estimate never lacks the
        // clips of the frames it holds (a frame that does not fit leaves no clip behind either).
        const uint64_t stored = frame.storedSize();
        if (stored > UINT32_MAX)
            return refuse(Refusal::NoRoom);
        if (video && opensClip(frame.channel, frame.time)) {
            const StorageLayout before = layout_;
            if (!layout_.growFrames(kIndexEntryBytes, uint32_t(stored)) ||
                !layout_.growClipData(ClipRecord::recordSize)) {
                layout_.assign(before);
                return refuse(Refusal::NoRoom);
            }
        } else if (!layout_.growFrames(kIndexEntryBytes, uint32_t(stored))) {
            return refuse(Refusal::NoRoom);
        }
        if (video && infoRecord_ != nullptr) {
            infoRecord_->channelMask |= 1u << frame.channel;
            noteSeconds(frame.time);
        }
    } else {
        Frame copy;
        copy.assign(frame);
        if (!frameWriter_.writeFrame(copy, seal))
            return refuse(Refusal::WriteFailed);
    }
    const bool clipsStored = noteRecordTime(frame.channel, frame.time);
    if (video) {
        ClipRecord& clip = clips_[frame.channel];
        clip.range.end = frame.time;
        if (clip.channel == 255 || !clip.range.begin.isValid() || !clip.range.end.isValid()) {
            if (firstFrameBank_ == 0xFFFF)
                firstFrameBank_ = frameWriter_.isHungOn() ? frameWriter_.bank()->number() : 0;
            clip.channel = frame.channel;
            clip.range.begin = frame.time;
            clip.kind = BankType::TIME_LAPSE;
            clip.frameBankNumber = firstFrameBank_;
        }
    }
    return clipsStored ? true : refuse(failedWrite());
}

bool ReelcastTargetWriter::writeEventLog(const EventLogRecord& record) {
    if (!open_)
        return refuse(Refusal::NotOpen);
    if (!record.time.isValid())
        return refuse(Refusal::BadTime);
    refusal_ = Refusal::None;
    const bool ok = targetGroup_ != nullptr
                        ? eventLogWriter_.isHungOn() && eventLogWriter_.writeRecord(record)
                        : layout_.growEventLog(EventLogRecord::recordSize);
    if (!ok)
        return refuse(failedWrite());
    return noteRecordTime(-1, record.time) ? true : refuse(failedWrite());
}

bool ReelcastTargetWriter::writeTextIn(const TextInRecord& record) {
    if (!open_)
        return refuse(Refusal::NotOpen);
    if (!record.time.isValid())
        return refuse(Refusal::BadTime);
    refusal_ = Refusal::None;
    bool ok = false;
    if (targetGroup_ != nullptr) {
        TextInRecord copy;
        copy.assign(record);
        ok = textInWriter_.isHungOn() && textInWriter_.writeRecord(copy);
    } else {
        const uint64_t stored = record.storedSize();
        ok = stored <= UINT32_MAX && layout_.growTextIn(TextInRecord::headerSize, uint32_t(stored));
    }
    if (!ok)
        return refuse(failedWrite());
    return noteRecordTime(-1, record.time) ? true : refuse(failedWrite());
}

bool ReelcastTargetWriter::flushClips() {
    std::vector<ClipRecord*> pending;
    for (ClipRecord& clip : clips_)
        if (clip.channel != 255 && clip.range.begin.isValid() && clip.range.end.isValid())
            pending.push_back(&clip);
    std::stable_sort(pending.begin(), pending.end(),
                     [](const ClipRecord* a, const ClipRecord* b) { return a->range.end < b->range.end; });
    bool ok = true;
    // Measuring counted each clip when its first frame was counted.
    for (const ClipRecord* clip : pending) {
        if (!ok || targetGroup_ == nullptr)
            break;
        ok = clipWriter_.writeClip(*clip);
    }
    // What the clip bank holds (the writer passes over a clip ending before the last one it stored).
    if (targetGroup_ != nullptr && clipWriter_.isHungOn()) {
        uint32_t stored = 0;
        for (uint32_t i = 0; i < clipWriter_.slotCount(); ++i) {
            const ClipIndexSlot& slot = clipWriter_.slot(i);
            if (slot.used && slot.nextClipOffset > slot.firstClipOffset)
                stored += (slot.nextClipOffset - slot.firstClipOffset) / ClipRecord::recordSize;
        }
        clipsWritten_ = stored;
    }
    // Every pending clip is cleared, also those never written: a stretch is never stored twice.
    for (ClipRecord& clip : clips_)
        clip.clear();
    return ok;
}

void ReelcastTargetWriter::noteSeconds(const Spot& spot) {
    if (!segmentBegin_.isValid()) {
        segmentBegin_ = spot;
        segmentLast_ = spot;
        return;
    }
    if (spot.generation == segmentBegin_.generation &&
        (spot.time == segmentLast_.time ||
         std::llabs(secondsBetween(spot, segmentLast_)) <= kSegmentGapSeconds)) {
        if (spot.time != segmentLast_.time)
            segmentLast_ = spot;
        return;
    }
    totalSeconds_ += uint32_t(std::llabs(secondsBetween(segmentLast_, segmentBegin_)));
    segmentBegin_ = spot;
    segmentLast_ = spot;
}

void ReelcastTargetWriter::finishSeconds() {
    if (segmentBegin_.isValid())
        totalSeconds_ += uint32_t(std::llabs(secondsBetween(segmentLast_, segmentBegin_)));
    segmentBegin_ = Spot();
    segmentLast_ = Spot();
    if (infoRecord_ != nullptr)
        infoRecord_->durationSeconds = totalSeconds_;
}

bool ReelcastTargetWriter::flush() {
    if (!open_)
        return refuse(Refusal::NotOpen);
    bool ok = flushClips();
    if (targetGroup_ != nullptr) {
        // A writer whose bank got no record has nothing to flush; its bank goes back free at close.
        BankWriter* writers[] = {&frameWriter_, &textInWriter_, &eventLogWriter_, &clipWriter_};
        for (BankWriter* w : writers)
            if (ok && w->isHungOn() && w->bank()->type != Bank::FREE)
                ok = w->flush(true);
    }
    return ok ? true : refuse(failedWrite());
}

void ReelcastTargetWriter::close() {
    if (!open_)
        return;
    if (targetGroup_ != nullptr) {
        flush();
        BankWriter* writers[] = {&frameWriter_, &textInWriter_, &eventLogWriter_, &clipWriter_};
        for (BankWriter* w : writers)
            w->hangOff();
        // A partition that received nothing was never published: it goes back to the pool.
        if (partition_ != nullptr && partition_->isEmpty() && partition_->storage() != nullptr)
            partition_->storage()->pool().returnPartition(partition_);
        partition_ = nullptr;
        targetGroup_->releaseWriter();
    } else {
        // The last clips count as well, so that the estimate holds every clip the copy writes.
        flushClips();
        finishSeconds();
        infoRecord_ = nullptr;
    }
    open_ = false;
}

void ReelcastTargetWriter::detach() {
    close();
    if (targetGroup_ != nullptr) {
        frameWriter_.reset();
        textInWriter_.reset();
        eventLogWriter_.reset();
        clipWriter_.reset();
    }
    targetGroup_ = nullptr;
    partition_ = nullptr;
}

} // namespace Vorel::clipextractor
