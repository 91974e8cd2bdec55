#pragma once
// One frame chain of a partition: walks the partition's banks of one frame-bank type through one embedded
// frame reader, entering on next and previous only banks that record a camera of the channel mask.
#include <cstdint>

#include "foundation/Spot.h"
#include "storage/banks/FrameReader.h"
#include "storage/banks/FrameReaderForPreEvent.h"
#include "storage/model/Partition.h"

namespace Vorel {

class FrameChainTracker {
public:
    using BankList = Partition::BankList;

    virtual ~FrameChainTracker() = default;
    FrameChainTracker(const FrameChainTracker&) = delete;
    FrameChainTracker& operator=(const FrameChainTracker&) = delete;

    void reset(bool useReadCache);
    void setChannels(uint32_t mask) { channelMask_ = mask; }
    uint32_t channels() const { return channelMask_; }

    const Frame* hangOnList(const BankList* list, bool forward);
    const Frame* first();
    const Frame* last();
    // The step within the bank inline (the walk's hot path); on to the next bank that shares the mask.
    const Frame* next() {
        if (reader_.isHungOn() && sharesMask(reader_.bank()))
            if (const Frame* f = reader_.moveToNext())
                return f;
        return enterFrom(bank_, true, true);
    }
    const Frame* previous() {
        if (reader_.isHungOn() && sharesMask(reader_.bank()))
            if (const Frame* f = reader_.moveToPrev())
                return f;
        return enterFrom(bank_, false, true);
    }
    const Frame* moveTo(const Spot& spot, bool forward);
    // Stands on the first frame of the bank a forward walk that must meet every frame from spot on enters
    // (playback/WalkEntry.h); as first() from there. Where that is the first bank and spot lies inside
    // it, the entry is found by the player's spot search inside it: the earliest of its cameras' last key
    // pictures before spot, when the frames from there to the landing are in order. passedEnd takes the
    // latest end of the banks (or frames) passed over.
    const Frame* enterNear(const Spot& spot, Spot& passedEnd);
    const Frame* current() const { return reader_.isHungOn() ? reader_.current() : nullptr; }
    bool readData(uint8_t* buffer, uint32_t size);
    // The reader's load count: unchanged while current() and the data last read for it stay as they are.
    uint64_t loadCount() const { return reader_.loadCount(); }
    // Throws, as a read would, when the bank under the reader is no longer the one it hung on.
    void checkBank();
    void savePosition();
    const Frame* restorePosition();
    void unhang();
    void detach();

    bool isHung() const { return hung_; }
    // Off every bank with none to enter: next, previous and current give null and change nothing.
    bool isIdle() const { return !reader_.isHungOn() && (list_ == nullptr || list_->empty()); }
    // Where the reader stands, comparable within one hanging: bank order in the list, then the position in
    // the bank. Used to keep a re-seek from going back over frames already output.
    uint64_t position() const;
    // Puts the reader back where position() gave `at`: on that bank of the list and that frame of it. Null
    // when the frame cannot be read again; the chain then stays on that bank (or where it was when the
    // list has no such bank), so that next goes on from there.
    const Frame* returnTo(uint64_t at);

protected:
    explicit FrameChainTracker(FrameReader& reader) : reader_(reader) {}
    virtual uint64_t positionInBank() const = 0;
    // Moves the hung reader to a position positionInBank() gave.
    virtual const Frame* standAt(uint64_t inBank) = 0;

private:
    bool sharesMask(const Bank* bank) const { return (bank->channelMask & channelMask_) != 0; }
    // Puts the reader on the bank at its first or last frame; false when the reader refuses the bank.
    bool standOn(Bank* bank, bool fromFirst);
    // The entry inside the bank (enterNear), null when the search cannot place it.
    const Frame* enterInside(Bank* bank, const Spot& spot, Spot& passedEnd);
    // From the bank after (before) `from` (from the head or tail when null), the first bank that the reader
    // takes; with useMask only banks sharing the mask.
    const Frame* enterFrom(Bank* from, bool forward, bool useMask);

    FrameReader& reader_;
    const BankList* list_ = nullptr;
    Bank* bank_ = nullptr; // the bank last entered, kept when the reader refused it
    uint32_t channelMask_ = 0xFFFFFFFFu;
    bool hung_ = false;
    Bank* savedBank_ = nullptr;
};

class FrameChainTrackerForTimeLapse : public FrameChainTracker {
public:
    FrameChainTrackerForTimeLapse() : FrameChainTracker(reader_) {}

protected:
    uint64_t positionInBank() const override { return reader_.currentOffset(); }
    const Frame* standAt(uint64_t inBank) override { return reader_.standOn(int64_t(inBank / 32)); }

private:
    FrameReader reader_;
};

class FrameChainTrackerForPreEvent : public FrameChainTracker {
public:
    FrameChainTrackerForPreEvent() : FrameChainTracker(reader_) {}

protected:
    uint64_t positionInBank() const override { return reader_.currentFrameNumber(); }
    const Frame* standAt(uint64_t inBank) override { return reader_.standOn(int64_t(inBank)); }

private:
    FrameReaderForPreEvent reader_;
};

} // namespace Vorel
