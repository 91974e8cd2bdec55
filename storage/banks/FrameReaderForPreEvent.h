#pragma once

#include <cstdint>

#include "storage/banks/FrameReader.h"
#include "storage/banks/PreEventSegment.h"

namespace Vorel {

// Walks a pre-event bank: its frames are the frames of its segments, segment by segment in table order,
// numbered 0 .. frameCount - 1.
class FrameReaderForPreEvent : public FrameReader {
public:
    // Loads the segment table as well. False when the table cannot be read (a Reelcast image serves no
    // segment tables) or does not fit the bank (the bank is then marked index-damaged).
    bool hangOn(Bank* bank) override;
    bool hangOn(Bank* bank, bool fromFirst) override;
    void hangOff() override;
    void checkBank() override;
    const Frame* moveToFirst() override;
    const Frame* moveToLast() override;
    const Frame* moveToNext() override;
    const Frame* moveToPrev() override;
    const Frame* findSpot(const Spot& spot, bool forward) override;
    void savePosition() override;
    void restorePosition() override;

    uint64_t frameCount() const { return frameCount_; }
    uint32_t segmentCount() const { return segmentCount_; }
    const PreEventSegmentTable& segments() const { return segments_; }
    // Index offset of logical frame n (the bank's lastIndexOffset beyond the last frame).
    uint32_t offsetOf(uint64_t n) const;
    // Segment holding logical frame n (segmentCount() beyond the last frame).
    uint32_t segmentOf(uint64_t n) const;
    uint64_t currentFrameNumber() const { return frameNo_; }

    const Frame* standOn(int64_t n);

private:
    enum class LoadResult { ok, unreadable, unsound };
    LoadResult loadSegments();
    const Frame* moveToFrame(uint64_t n, Ahead ahead = Ahead::none);

    PreEventSegmentTable segments_{};
    uint32_t segmentCount_ = 0;
    uint64_t frameCount_ = 0;
    uint64_t frameNo_ = 0;
    uint64_t savedFrameNo_ = 0;
    uint32_t loadedLastIndexOffset_ = 0;
};

} // namespace Vorel
