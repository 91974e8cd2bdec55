#include "ClipExtractor/ReelcastSourceTracker.h"

namespace Vorel::clipextractor {

namespace {

// Whether a candidate the walker stands on after moveTo counts: damaged, or on the asked side.
template <class Record>
bool onSide(const Record* r, bool bad, const Spot& spot, bool forward) {
    if (r == nullptr)
        return false;
    if (bad)
        return true;
    return forward ? !(r->time < spot) : !(spot < r->time);
}

} // namespace

ReelcastSourceTracker::~ReelcastSourceTracker() {
    detach();
}

void ReelcastSourceTracker::attach(StorageGroup* group, bool useReadCache) {
    detach();
    group_ = group;
    frames_.attach(group, useReadCache);
    events_.attach(group, useReadCache);
    texts_.attach(group, useReadCache);
    frames_.setChannels(0xFFFFFFFFu);
}

void ReelcastSourceTracker::setChannels(uint32_t mask) {
    frames_.setChannels(mask);
}

bool ReelcastSourceTracker::open(bool fromFirst) {
    open_ = true;
    currentKind_ = None;
    currentLeaps_ = false;
    lastSpot_.invalidate();
    frames_.open(fromFirst);
    events_.open(fromFirst);
    texts_.open(fromFirst);
    return fromFirst ? first() : last();
}

bool ReelcastSourceTracker::first() {
    direction_ = 0;
    frame_ = frames_.first();
    checkFrameStep();
    event_ = events_.first();
    text_ = texts_.first();
    hasFrame_ = frame_ != nullptr;
    hasEvent_ = event_ != nullptr;
    hasText_ = text_ != nullptr;
    return select();
}

bool ReelcastSourceTracker::firstFrom(const Spot& begin) {
    if (!begin.isValid())
        return first();
    direction_ = 0;
    Spot passedEnd;
    frame_ = frames_.enterNear(begin, passedEnd);
    checkFrameStep();
    event_ = events_.enterNear(begin, passedEnd);
    text_ = texts_.enterNear(begin, passedEnd);
    hasFrame_ = frame_ != nullptr;
    hasEvent_ = event_ != nullptr;
    hasText_ = text_ != nullptr;
    // The walk from the first record would stand past the records passed over: a damaged one met first
    // is placed after them, as it would be there.
    if (passedEnd.isValid())
        lastSpot_ = passedEnd;
    return select();
}

bool ReelcastSourceTracker::last() {
    direction_ = 1;
    frame_ = frames_.last();
    frameLeaps_ = false;
    event_ = events_.last();
    text_ = texts_.last();
    hasFrame_ = frame_ != nullptr;
    hasEvent_ = event_ != nullptr;
    hasText_ = text_ != nullptr;
    return select();
}

bool ReelcastSourceTracker::moveTo(const Spot& spot, bool forward) {
    direction_ = forward ? 0 : 1;
    frames_.moveTo(spot, forward);
    frame_ = frames_.current();
    checkFrameStep();
    events_.moveTo(spot, forward);
    event_ = events_.current();
    texts_.moveTo(spot, forward);
    text_ = texts_.current();
    hasFrame_ = onSide(frame_, frame_ != nullptr && isBad(*frame_), spot, forward);
    hasEvent_ = onSide(event_, event_ != nullptr && isBad(*event_), spot, forward);
    hasText_ = onSide(text_, text_ != nullptr && isBad(*text_), spot, forward);
    return select();
}

bool ReelcastSourceTracker::next() {
    if (!open_)
        return false;
    if (direction_ == 1) {
        // Turning round: the walker of the record taken steps on; the others are placed again at the last
        // record taken and keep what lies there or after it.
        direction_ = 0;
        if (!lastSpot_.isValid())
            return first();
        const Kind taken = currentKind_;
        if (taken != FrameKind) {
            frames_.moveTo(lastSpot_, true);
            frame_ = frames_.current();
            checkFrameStep();
            hasFrame_ = onSide(frame_, frame_ != nullptr && isBad(*frame_), lastSpot_, true);
        }
        if (taken != EventKind) {
            events_.moveTo(lastSpot_, true);
            event_ = events_.current();
            hasEvent_ = onSide(event_, event_ != nullptr && isBad(*event_), lastSpot_, true);
        }
        if (taken != TextInKind) {
            texts_.moveTo(lastSpot_, true);
            text_ = texts_.current();
            hasText_ = onSide(text_, text_ != nullptr && isBad(*text_), lastSpot_, true);
        }
    }
    // Only the walker whose record was taken steps; the others keep their candidates. A walker that ran
    // out stays out: the recording is not written while it is exported.
    switch (currentKind_) {
    case FrameKind:
        frame_ = frames_.next();
        checkFrameStep();
        hasFrame_ = frame_ != nullptr;
        break;
    case EventKind:
        event_ = events_.next();
        hasEvent_ = event_ != nullptr;
        break;
    case TextInKind:
        text_ = texts_.next();
        hasText_ = text_ != nullptr;
        break;
    case None:
        break;
    }
    return select();
}

bool ReelcastSourceTracker::select() {
    const bool forward = direction_ == 0;
    Kind chosen = None;
    Spot at;
    bool damaged = false;
    auto consider = [&](Kind kind, bool has, const auto* record, bool leaps) {
        if (damaged || !has || record == nullptr)
            return;
        if (isBad(*record) || leaps) {
            chosen = kind;
            damaged = true;
            return;
        }
        if (chosen == None || (forward ? record->time < at : at < record->time)) {
            chosen = kind;
            at = record->time;
        }
    };
    if (forward) {
        consider(FrameKind, hasFrame_, frame_, frameLeaps_);
        consider(EventKind, hasEvent_, event_, false);
        consider(TextInKind, hasText_, text_, false);
    } else {
        consider(TextInKind, hasText_, text_, false);
        consider(EventKind, hasEvent_, event_, false);
        consider(FrameKind, hasFrame_, frame_, frameLeaps_);
    }
    currentKind_ = chosen;
    currentLeaps_ = chosen == FrameKind && frameLeaps_;
    switch (chosen) {
    case FrameKind:
        hasFrame_ = false;
        break;
    case EventKind:
        hasEvent_ = false;
        break;
    case TextInKind:
        hasText_ = false;
        break;
    case None:
        return false;
    }
    if (!damaged)
        lastSpot_ = at;
    return true;
}

void ReelcastSourceTracker::checkFrameStep() {
    frameLeaps_ = false;
    if (direction_ != 0 || frame_ == nullptr || frame_->indexBad || !end_.isValid() || !(end_ < frame_->time))
        return;
    // A look at the frames stored after it, then back.
    frameLeaps_ = frames_.leapsPast(end_);
    // Back on the frame, with its data read again where it is read at all: whether its record agrees with
    // its entry decides, as for the player, whether it is damaged.
    frame_ = frames_.current();
    if (frame_ == nullptr)
        frameLeaps_ = false;
    else if (frameLeaps_ && !frames_.dataLoaded() && !frame_->dataBad)
        frames_.checkRecord();
}

void ReelcastSourceTracker::close() {
    if (!open_)
        return;
    open_ = false;
    frames_.close();
    events_.close();
    texts_.close();
    currentKind_ = None;
    currentLeaps_ = false;
    frameLeaps_ = false;
    frame_ = nullptr;
    event_ = nullptr;
    text_ = nullptr;
}

void ReelcastSourceTracker::detach() {
    close();
    frames_.detach();
    events_.detach();
    texts_.detach();
    group_ = nullptr;
}

} // namespace Vorel::clipextractor
