// The text-in and event-log records that go out with the frames: fed alongside play, and sent for the one
// frame a go-to or a step shows.
#include "foundation/TimeSpan.h"
#include "playback/EventLogTracker.h"
#include "playback/Player.h"
#include "playback/PlayerListener.h"
#include "playback/PlayerPlugins.h"
#include "playback/TextInTracker.h"

namespace Vorel {

namespace {

// Width of the neighbouring second the step feeders also accept: added to the frame's time for a
// step back, taken from it for a step forward.
const TimeSpan oneSecond(0, 0, 0, 1);

// The record's generation and time lie after the frame's (ticks ignored).
bool afterSecond(const Spot& record, const Spot& frame) {
    // Generation outranks time: a record of generation 2 at 10:00:00 lies after a frame of
    // generation 1 at 10:05:00.
    if (record.generation != frame.generation)
        return record.generation > frame.generation;
    // The comparison is strict, so a record in the frame's own second is not after it, even when
    // its ticks are higher.
    return record.time > frame.time;
}

// A record that fails here is left out, but the tracker still steps past it, so one damaged entry
// does not end a feed.
bool sendable(const TextInRecord& r) {
    return !r.badEntry && !r.badText;
}

// Steps a tracker forwards or backwards.
template <class Tracker>
auto stepOf(Tracker& tracker, bool forward) {
    return forward ? tracker.next() : tracker.previous();
}

} // namespace

// Finds the first record not before spot and returns it unsent; playLoop hands it to feedTextIn as
// the pending record. Null means there is no such record.
const TextInRecord* Player::startTextIn(const Spot& spot) {
    textInTracker_.moveTo(spot, true);
    const TextInRecord* r = textInTracker_.current();
    // The tracker can stand on a record before spot after the move, so earlier ones are stepped
    // over here.
    while (r != nullptr && r->time < spot && !stopping())
        r = textInTracker_.next();
    return r;
}

// Does for the event log what startTextIn does for text-in, with a tracker of its own, so the two
// feeds advance independently.
const EventLogRecord* Player::startEventLog(const Spot& spot) {
    eventLogTracker_.moveTo(spot, true);
    const EventLogRecord* r = eventLogTracker_.current();
    while (r != nullptr && r->time < spot && !stopping())
        r = eventLogTracker_.next();
    return r;
}

// Sends the records up to the frame (forwards: not after it; backwards: not before it); returns the first
// one not sent, kept for the next frame.
const TextInRecord* Player::feedTextIn(const TextInRecord* record, bool forward, const Spot& frameSpot) {
    // Null does not end the feed for good: the call for each later frame tries one more step.
    if (record == nullptr)
        record = stepOf(textInTracker_, forward);
    PlayerListener* l = listener_.load();
    // For a frame at tick 40, forwards sends records at ticks 30 and 40 and keeps the one at 50;
    // backwards sends 50 and 40 and keeps 30. The kept record must stay the tracker's current one,
    // because the next step goes on from there.
    while (record != nullptr && !stopping() &&
           (forward ? !(frameSpot < record->time) : !(record->time < frameSpot))) {
        // Without a listener the records are still consumed, so they are not sent late to one set
        // afterwards.
        if (sendable(*record) && l != nullptr)
            l->textIn(*record);
        record = stepOf(textInTracker_, forward);
    }
    return record;
}

// Works as feedTextIn does and shares its contract for the pending record; only the damage test
// differs, a single flag here.
const EventLogRecord* Player::feedEventLog(const EventLogRecord* record, bool forward,
                                           const Spot& frameSpot) {
    if (record == nullptr)
        record = stepOf(eventLogTracker_, forward);
    PlayerListener* l = listener_.load();
    while (record != nullptr && !stopping() &&
           (forward ? !(frameSpot < record->time) : !(record->time < frameSpot))) {
        if (!record->bad && l != nullptr)
            l->eventLog(*record);
        record = stepOf(eventLogTracker_, forward);
    }
    return record;
}

// Called by deliverFrame once the picture of a first, last or go-to command has gone out. The
// tracker is moved for every precision, but records are sent only for precision 2.
void Player::textInForGoto(const Frame& frame) {
    const Spot second(frame.time.generation, frame.time.time, 0);
    textInTracker_.moveTo(second, false);
    if (gotoPrecision_ != 2)
        return;
    const std::uint32_t mask = playMask_.load();
    const TextInRecord* r = textInTracker_.current();
    // Back to the record that opened the frame's second: one of a played camera, of kind 0 or 3.
    while (r != nullptr && !stopping() &&
           ((r->channelMask & mask) == 0 || (r->carried1 != 0 && r->carried1 != 3)))
        r = textInTracker_.previous();
    // Attached after the backward search, so only the sending walk below runs with it.
    TextInPlugin texts(textInTracker_);
    // A null r means the search ran off the start without a match, so sending begins at the first
    // record of the log.
    r = r != nullptr ? textInTracker_.current() : textInTracker_.first();
    PlayerListener* l = listener_.load();
    // With an opening record at 10:00:03 and a frame at 10:00:05, everything from that record to
    // the end of second 10:00:05 goes out, including records with higher ticks than the frame.
    while (r != nullptr && !stopping() && !afterSecond(r->time, frame.time)) {
        if (sendable(*r) && l != nullptr)
            l->textIn(*r);
        r = textInTracker_.next();
    }
}

// Sends the events of the frame's whole second, and only for precision 3. Unlike text-in there is
// no search back for an opening record.
void Player::eventLogForGoto(const Frame& frame) {
    const Spot second(frame.time.generation, frame.time.time, 0);
    eventLogTracker_.moveTo(second, true);
    if (gotoPrecision_ != 3)
        return;
    PlayerListener* l = listener_.load();
    for (const EventLogRecord* r = eventLogTracker_.current(); r != nullptr && !stopping();
         r = eventLogTracker_.next()) {
        if (afterSecond(r->time, frame.time))
            break;
        // Past the end of the log the tracker stands on its last record, before the frame's second.
        if (!r->bad && !(r->time < second) && l != nullptr)
            l->eventLog(*r);
    }
}

// Walks back from where the tracker stands. For a frame at 10:00:05 tick 40, records from 10:00:07
// on are passed over, those of 10:00:06 and of 10:00:05 from tick 40 up are sent, and one at tick
// 30 ends the walk. That one stays current, so the next step back begins with it.
void Player::textInForStepBack(const Frame& frame) {
    TextInPlugin texts(textInTracker_);
    const PackedTime later = frame.time.time.plus(oneSecond);
    PlayerListener* l = listener_.load();
    for (const TextInRecord* r = textInTracker_.current();
         r != nullptr && !stopping() && !(r->time < frame.time); r = textInTracker_.previous())
        if (sendable(*r) && r->time.generation == frame.time.generation &&
            (r->time.time == frame.time.time || r->time.time == later) && l != nullptr)
            l->textIn(*r);
}

// The mirror of the step back: for a frame at 10:00:05 tick 40 it sends the records of 10:00:04
// and those of 10:00:05 up to tick 40. Older ones are passed over unsent, which keeps a step
// across a long gap from flooding the listener.
void Player::textInForStepForward(const Frame& frame) {
    TextInPlugin texts(textInTracker_);
    const PackedTime earlier = frame.time.time.minus(oneSecond);
    PlayerListener* l = listener_.load();
    for (const TextInRecord* r = textInTracker_.current();
         r != nullptr && !stopping() && !(frame.time < r->time); r = textInTracker_.next())
        if (sendable(*r) && r->time.generation == frame.time.generation &&
            (r->time.time == frame.time.time || r->time.time == earlier) && l != nullptr)
            l->textIn(*r);
}

// Uses the same window as textInForStepBack, the frame's second and the one after it, within the
// frame's generation only.
void Player::eventLogForStepBack(const Frame& frame) {
    const PackedTime later = frame.time.time.plus(oneSecond);
    PlayerListener* l = listener_.load();
    for (const EventLogRecord* r = eventLogTracker_.current();
         r != nullptr && !stopping() && !(r->time < frame.time); r = eventLogTracker_.previous())
        if (!r->bad && r->time.generation == frame.time.generation &&
            (r->time.time == frame.time.time || r->time.time == later) && l != nullptr)
            l->eventLog(*r);
}

// Uses the window of textInForStepForward. The first record after the frame stays current and
// unsent for the next step.
void Player::eventLogForStepForward(const Frame& frame) {
    const PackedTime earlier = frame.time.time.minus(oneSecond);
    PlayerListener* l = listener_.load();
    for (const EventLogRecord* r = eventLogTracker_.current();
         r != nullptr && !stopping() && !(frame.time < r->time); r = eventLogTracker_.next())
        if (!r->bad && r->time.generation == frame.time.generation &&
            (r->time.time == frame.time.time || r->time.time == earlier) && l != nullptr)
            l->eventLog(*r);
}

} // namespace Vorel
