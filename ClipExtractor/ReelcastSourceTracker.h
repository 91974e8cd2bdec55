#pragma once
// The records of one recording as the export walks them: the frames of the chosen cameras, the event log
// and the text-in records, merged into one sequence in Spot order. Ties go to frames, then the event log,
// then text-in (forwards; the other way round backwards). A damaged record is taken as soon as its walker
// meets it: its Spot cannot be trusted, so it is never used to order the others.
//
// A frame whose Spot lies after the walk's end while one of the frames the recorder stored after it lies
// inside leaps (a generation or time leap): it is not the end of the walk, and it must not hold back the
// frames behind it in the merge. Its record is read: one that does not agree with its entry marks it
// dataBad (the index was damaged); one that agrees is a frame the recorder re-timed, played in its place.

#include "foundation/Spot.h"
#include "playback/EventLogTracker.h"
#include "playback/FrameTracker.h"
#include "playback/TextInTracker.h"

#include <cstdint>

namespace Vorel {
class StorageGroup;
}

namespace Vorel::clipextractor {

class ReelcastSourceTracker {
public:
    enum Kind { None = 0, FrameKind = 1, EventKind = 2, TextInKind = 3 };

    ReelcastSourceTracker() = default;
    ~ReelcastSourceTracker();
    ReelcastSourceTracker(const ReelcastSourceTracker&) = delete;
    ReelcastSourceTracker& operator=(const ReelcastSourceTracker&) = delete;

    void attach(StorageGroup* group, bool useReadCache);
    void setChannels(uint32_t mask);
    // Where the walk ends (invalid: no end); frames after it are checked against their followers.
    void setEnd(const Spot& end) { end_ = end; }
    // Opens the three walkers and stands on the first (or last) record; false when there is none.
    bool open(bool fromFirst);
    bool first();
    // The first record of a walk that must meet every record from begin on (first() for an invalid
    // begin): each walker enters where its partitions' and banks' own ranges place begin (before it by a
    // bank, so that each camera's last key frame before begin is met; frames inside a first bank that holds
    // begin by FrameChainTracker::enterNear's checked search).
    // When records were passed over, lastSpot() starts at the latest end of what was passed, which lies
    // before begin.
    bool firstFrom(const Spot& begin);
    bool last();
    // The first record at or after spot (forward), or the last at or before it.
    bool moveTo(const Spot& spot, bool forward);
    // The following record in Spot order (always forwards).
    bool next();
    void close();
    void detach();

    Kind currentKind() const { return currentKind_; }
    // The current record of its kind (null unless it is that kind).
    const Frame* frame() const { return currentKind_ == FrameKind ? frame_ : nullptr; }
    const EventLogRecord* eventLog() const { return currentKind_ == EventKind ? event_ : nullptr; }
    const TextInRecord* textIn() const { return currentKind_ == TextInKind ? text_ : nullptr; }
    // The Spot of the last record taken that was not damaged (invalid after open).
    const Spot& lastSpot() const { return lastSpot_; }
    // The current record is a frame whose Spot leaps past the end while frames after it lie inside.
    bool outOfStep() const { return currentKind_ == FrameKind && currentLeaps_; }

    // Following frames looked at to tell a leap from the end of the walk.
    static constexpr int leapLookahead = FrameTracker::leapLookahead;

    FrameTracker& frameTracker() { return frames_; }
    TextInTracker& textInTracker() { return texts_; }

private:
    static bool isBad(const Frame& f) { return f.indexBad; }
    static bool isBad(const EventLogRecord& r) { return r.bad; }
    static bool isBad(const TextInRecord& r) { return r.badEntry; }
    bool select();
    // Decides frameLeaps_ for the frame candidate just taken from the frame walker (forward only).
    void checkFrameStep();

    StorageGroup* group_ = nullptr;
    bool open_ = false;
    int direction_ = 0; // 0 forward, 1 backward

    FrameTracker frames_;
    EventLogTracker events_;
    TextInTracker texts_;
    const Frame* frame_ = nullptr;
    const EventLogRecord* event_ = nullptr;
    const TextInRecord* text_ = nullptr;
    bool hasFrame_ = false;
    bool hasEvent_ = false;
    bool hasText_ = false;
    bool frameLeaps_ = false;
    bool currentLeaps_ = false;
    Spot end_;

    Kind currentKind_ = None;
    Spot lastSpot_;
};

} // namespace Vorel::clipextractor
