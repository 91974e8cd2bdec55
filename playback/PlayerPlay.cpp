// Play: the one play loop with its tuners, the BAD check and frame delivery.
#include <chrono>
#include <thread>

#include "foundation/Trace.h"
#include "playback/EventLogTracker.h"
#include "playback/Player.h"
#include "playback/PlayerListener.h"
#include "playback/PlayerPlugins.h"
#include "playback/PlayerTuners.h"
#include "playback/TextInTracker.h"

namespace Vorel {

namespace {
// While holding at the end the loop also wakes this often, for a stop asked by another job's start,
// which does not signal the Player.
constexpr std::chrono::milliseconds holdSlice{20};
} // namespace

// The tuner must exist before playLoop runs, because the loop takes the tracker's top plugin as
// its frame filter and the tuner's constructor creates that plugin. The same holds for the other
// three play methods.
void Player::playForward() {
    ForeTuner tuner(*this);
    playLoop(tuner, (textInOptions_.load() & feedOnPlay) != 0, (eventLogOptions_.load() & feedOnPlay) != 0);
}

void Player::playBackward() {
    BackTuner tuner(*this);
    playLoop(tuner, (textInOptions_.load() & feedOnPlay) != 0, (eventLogOptions_.load() & feedOnPlay) != 0);
}

// Fast play has its own feed option, so records can be on for normal play and off here. The
// interval goes to the plugin that picks the key frames.
void Player::fastForward(std::uint32_t interval) {
    ForeKeyTuner tuner(*this, interval);
    playLoop(tuner, (textInOptions_.load() & feedOnKeyPlay) != 0,
             (eventLogOptions_.load() & feedOnKeyPlay) != 0);
}

void Player::fastBackward(std::uint32_t interval) {
    BackKeyTuner tuner(*this, interval);
    playLoop(tuner, (textInOptions_.load() & feedOnKeyPlay) != 0,
             (eventLogOptions_.load() & feedOnKeyPlay) != 0);
}

// Tests only the edge that lies ahead; an invalid edge leaves that side open. The edge itself is
// inside: with an end of 10:00:10, a frame at exactly 10:00:10 still plays.
bool Player::inScope(const Frame& frame, bool forward) const {
    if (forward)
        return !activeScope_.end.isValid() || !(activeScope_.end < frame.time);
    return !activeScope_.begin.isValid() || !(frame.time < activeScope_.begin);
}

// The frame is taken by reference because it is read again from the tracker after the leap test.
// When that gives null, the caller's pointer is null too and the result is false.
bool Player::inScopeOrLeaps(const Frame*& frame, bool forward) {
    if (inScope(*frame, forward))
        return true;
    // Forwards, a frame stamped past the end while frames stored after it lie inside leaps (its time
    // was re-stamped): the walk goes on past it, as it does without a scope, and leaves it to the
    // listener.
    if (!forward || !frameTracker_.leapsPast(activeScope_.end))
        return false;
    frame = frameTracker_.current();
    return frame != nullptr;
}

// Finds the first playable frame, sets the record feeds to it, then delivers frame by frame until
// a stop, an empty mask or an acknowledged end. The tuner decides what happens at each event. A
// stop during the search and an empty search both return early, without started() or finished().
void Player::playLoop(PlayTuner& tuner, bool withTextIn, bool withEventLog) {
    const bool forward = !tuner.backward();
    auto step = [this, forward] { return forward ? frameTracker_.next() : frameTracker_.previous(); };
    syncTrackerMask(playMask_.load());
    FrameTracker::Plugin* plugin = frameTracker_.topPlugin();
    if (forward && leadSound_)
        playLeadSound(tuner, plugin);
    // Cleared whatever the direction, so lead sound is tried for one play at most.
    leadSound_ = false;

    // The frame on screen is not played again: the first frame is the next acceptable one.
    const Frame* q = step();
    while (q != nullptr && !stopping()) {
        if (checkBad(*q, "playLoop()") && (plugin == nullptr || plugin->accept(*q)))
            break;
        q = step();
    }
    if (stopping())
        return; // asked to stop while looking for the first frame: no tuner call at all
    if (q == nullptr || !inScope(*q, forward)) {
        tuner.nothingToPlay();
        return;
    }

    // Lives until the loop is over, so it covers the starts and all the feeding of text-in
    // records.
    TextInPlugin textPlugin(textInTracker_);
    const TextInRecord* text = nullptr;
    const EventLogRecord* events = nullptr;
    auto restartFeeds = [&](const Spot& at) {
        // Ticks are dropped so that the feeds begin with the whole second: for a first frame at
        // 10:00:05 tick 300, a record at tick 100 is still found.
        const Spot s(at.generation, at.time, 0);
        text = withTextIn ? startTextIn(s) : nullptr;
        events = withEventLog ? startEventLog(s) : nullptr;
    };
    restartFeeds(q->time);
    tuner.started();
    loopMask_ = playMask_.load();

    // At the end q may be null while the loop waits for the acknowledgement, so the holding flag
    // alone keeps it running.
    while (q != nullptr || holdingAtEnd_.load()) {
        if (stopping()) {
            tuner.stopRequested();
            break;
        }
        const std::uint32_t mask = playMask_.load();
        if (mask != loopMask_) {
            // Stored before anything else because holdAtEnd compares the mask with it; left old,
            // each wait at the end would return at once.
            loopMask_ = mask;
            tuner.channelsChanged();
            if (mask == 0)
                break;
            syncTrackerMask(mask);
            // The old pointer dates from before the rollback and the new mask, so the frame is
            // read again and the feeds restart at its second.
            q = frameTracker_.current();
            if (q != nullptr)
                restartFeeds(q->time);
        } else if (holdingAtEnd_.load()) {
            // This branch comes before delivery, so a frame past the scope edge that q still
            // points to is not played while holding.
            tuner.idleAtEnd();
            if (!holdingAtEnd_.load())
                break;
        } else {
            // A rebuild may move the tracker: the frame's own spot drives the feeds.
            const Spot at = q->time;
            if (checkBad(*q, "playLoop()")) {
                if (plugin != nullptr && !plugin->accept(*q))
                    tuner.onSkippedFrame(*q);
                else
                    tuner.onFrame(*q);
            }
            if (withTextIn)
                text = feedTextIn(text, forward, at);
            if (withEventLog)
                events = feedEventLog(events, forward, at);
            q = step();
            // Tested after the step, so the end is reported as soon as the last frame inside has
            // been handled. The loop then holds instead of leaving.
            if (q == nullptr || !inScopeOrLeaps(q, forward))
                tuner.endOfScope();
        }
    }
    tuner.finished();
}

// Plays the sound stored before the picture on screen, which the loop would skip because it starts
// after that picture. ForeTuner delivers it only for play with sound.
void Player::playLeadSound(PlayTuner& tuner, FrameTracker::Plugin* plugin) {
    const Frame* shown = frameTracker_.current();
    if (shown == nullptr)
        return;
    const Spot at = shown->time;
    const unsigned channel = shown->channel;
    frameTracker_.mark();
    for (const Frame* f = frameTracker_.first(); f != nullptr && !stopping(); f = frameTracker_.next()) {
        // Up to the picture on screen (never past its Spot, whatever the index holds).
        if (at < f->time ||
            (!f->isAudio() && f->type == FrameType::KEY && f->channel == channel && f->time == at))
            break;
        if (f->isAudio() && checkBad(*f, "playLeadSound()") && (plugin == nullptr || plugin->accept(*f)))
            tuner.onFrame(*frameTracker_.current());
    }
    // Puts the tracker back on the shown picture; otherwise the loop's first step would go on from
    // wherever the sound walk ended.
    frameTracker_.restore();
}

// Returns true only for a frame that may be delivered, and then also clears the bad-frame status.
// A damaged frame sets that status; a refused one leaves it as it was.
bool Player::checkBad(const Frame& frame, const char* tag) {
    const unsigned channel = frame.channel;
    // Read before check(), which can change the mark; comparing before and after lets the trace
    // report only real changes.
    const bool wasMarked = badGroups_.marked(channel);
    switch (badGroups_.check(frame)) {
    case DamagedGroupScreen::Verdict::damaged:
        if (!wasMarked && badGroups_.marked(channel))
            Trace::print("%s: BAD[%02u] added\n", tag, channel);
        addStatus(statusBadFrame);
        return false;
    case DamagedGroupScreen::Verdict::refused:
        Trace::print("%s: BAD[%02u] already...\n", tag, channel);
        return false;
    case DamagedGroupScreen::Verdict::take:
        break;
    }
    // Channels serve as array index and bit number further on, so one out of range is refused even
    // when the group screen takes the frame.
    if (channel >= maxCameras) {
        Trace::print("%s: channel %u out of range\n", tag, channel);
        return false;
    }
    if (wasMarked && !badGroups_.marked(channel))
        Trace::print("%s: BAD[%02u] removed\n", tag, channel);
    removeStatus(statusBadFrame);
    return true;
}

// The way a frame and its data reach the listener in play. Frames that only rebuild a later one
// come with isTarget false: they go out too, but do not count as shown and bring no records.
void Player::deliverFrame(const Frame& frame, bool isTarget) {
    if (!frameTracker_.dataLoaded() || frame.dataBad || frame.indexBad || frame.channel >= maxCameras) {
        Trace::print("Player::deliverFrame(): no data loaded!!\n");
        return;
    }
    const bool shown = isTarget && !frame.isAudio();
    // Noted before the listener is called, so a picture it refuses still counts as the last one
    // shown.
    if (shown) {
        lastShownChannel_ = frame.channel;
        lastShownSpot_ = frame.time;
        shownInCell_[frame.channel] = frame.time;
    }
    if (frame.type == FrameType::KEY) {
        badGroups_.keyTaken(frame);
        // A key frame for channel 3 clears bit 3, also when it only serves a rebuild. ForeTuner
        // can then deliver that camera's following frames directly.
        needKeyFrame_.fetch_and(~(1u << frame.channel));
    }
    const int verdict = fingerprint_.check(frame);
    if (PlayerListener* l = listener_.load(); l != nullptr && !l->frame(frame, isTarget, verdict))
        frameRefused_ = true;
    if (!shown)
        return;
    // The records of the shown frame's position follow it (text-in first).
    const int cmd = currentCommand_.load();
    const std::uint32_t textOptions = textInOptions_.load();
    const std::uint32_t eventOptions = eventLogOptions_.load();
    // Play commands match none of the tests below, because their records come from the feeds in
    // playLoop.
    const bool gotoLike = cmd == cmdFirst || cmd == cmdLast || cmd == cmdGoto;
    if ((textOptions & feedOnGoto) != 0 && gotoLike)
        textInForGoto(frame);
    if ((textOptions & feedOnStep) != 0 && cmd == cmdStepBackward)
        textInForStepBack(frame);
    if ((textOptions & feedOnStep) != 0 && cmd == cmdStepForward)
        textInForStepForward(frame);
    if ((eventOptions & feedOnGoto) != 0 && gotoLike)
        eventLogForGoto(frame);
    if ((eventOptions & feedOnStep) != 0 && cmd == cmdStepBackward)
        eventLogForStepBack(frame);
    if ((eventOptions & feedOnStep) != 0 && cmd == cmdStepForward)
        eventLogForStepForward(frame);
}

void Player::holdAtEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested under the lock before waiting, so a change made just before is not
    // missed. A timeout is harmless: playLoop checks again and comes back.
    wake_.wait_for(lock, holdSlice, [this] {
        return endAcknowledged_.load() || !holdingAtEnd_.load() || isStopRequested() ||
               playMask_.load() != loopMask_;
    });
}

// Tuners.

void Player::PlayTuner::nothingToPlay() {
    Player& p = player_;
    {
        // The frame on screen may be the first or last itself (a bank of one frame): shown once.
        struct KeepShown {
            Player& p;
            explicit KeepShown(Player& player) : p(player) { p.keepShown_ = true; }
            // Done in a destructor so the flag is cleared even when the move throws.
            ~KeepShown() { p.keepShown_ = false; }
        } keep(p);
        if (backward_)
            p.moveToFirst();
        else
            p.moveToLast();
    }
    {
        // No acknowledgement is awaited here, so the flags are left as if it had already been
        // given.
        std::lock_guard<std::mutex> lock(p.mutex_);
        p.holdingAtEnd_.store(false);
        p.endAcknowledged_.store(true);
    }
    p.outOfScope(backward_ ? PlayerListener::BEGIN : PlayerListener::END);
    // When another play command is waiting, the stop is not reported, and the listener sees one
    // play follow the other.
    if (!isPlayCommand(p.pendingCommand_.load()))
        if (PlayerListener* l = p.listener_.load())
            l->playState(0);
}

void Player::PlayTuner::started() {
    const int cmd = player_.currentCommand_.load();
    if (isPlayCommand(cmd))
        if (PlayerListener* l = player_.listener_.load())
            l->playState(cmd);
}

void Player::PlayTuner::channelsChanged() {
    Player& p = player_;
    if (p.playMask_.load() == 0)
        p.addStatus(statusNoChannel);
    // Runs before the lock is taken, since a rollback asks the listener for its frame and no
    // listener may be called under the lock.
    p.rollback();
    // All bits set: each camera's next picture forwards goes through loadVideoFrame until one of
    // its key frames is delivered.
    p.needKeyFrame_.store(0xFFFFFFFFu);
    std::lock_guard<std::mutex> lock(p.mutex_);
    p.holdingAtEnd_.store(false);
}

void Player::PlayTuner::endOfScope() {
    Player& p = player_;
    {
        // Both flags are set before the report below. Set afterwards, they would wipe out an
        // acknowledgement given during that call.
        std::lock_guard<std::mutex> lock(p.mutex_);
        p.holdingAtEnd_.store(true);
        p.endAcknowledged_.store(false);
    }
    p.outOfScope(backward_ ? PlayerListener::BEGIN_PLAYED : PlayerListener::END_PLAYED);
}

void Player::PlayTuner::idleAtEnd() {
    Player& p = player_;
    {
        // The lock ends with this block because holdAtEnd takes the same mutex, which is not
        // recursive.
        std::lock_guard<std::mutex> lock(p.mutex_);
        if (p.endAcknowledged_.load()) {
            p.holdingAtEnd_.store(false);
            return;
        }
    }
    p.holdAtEnd();
}

void Player::PlayTuner::finished() {
    Player& p = player_;
    const int pending = p.pendingCommand_.load();
    // Rolls back when another play follows, or when a rollback is due and no command waits. With
    // any other command pending, it is left out.
    if (isPlayCommand(pending) || (pending == 0 && p.rollbackPending_.load()))
        p.rollback();
    // Read again, because a command may have arrived during the rollback.
    if (!isPlayCommand(p.pendingCommand_.load()))
        if (PlayerListener* l = p.listener_.load())
            l->playState(0);
}

Player::ForeTuner::ForeTuner(Player& player)
    : PlayTuner(player, false),
      plugin_(player.frameTracker_, &player.playMask_, &player.singleChannel_, &player.audioMode_) {}

// Sound goes out only for play with sound. A picture whose camera still needs a key frame is
// rebuilt; otherwise it is delivered as it comes, unless its group's key frame is missing.
bool Player::ForeTuner::onFrame(const Frame& frame) {
    Player& p = player_;
    if (frame.isAudio()) {
        if (p.currentCommand_.load() != cmdPlayWithSound)
            return false;
        p.deliverFrame(frame, true);
        return true;
    }
    const unsigned channel = frame.channel;
    if (channel >= maxCameras)
        return false;
    if ((p.needKeyFrame_.load() >> channel) & 1u)
        return p.loadVideoFrame();
    if (p.badGroups_.keyMissing(frame))
        return false;
    p.deliverFrame(frame, true);
    return true;
}

// Backwards, the frames a picture builds on have not been decoded yet, so each one goes through
// loadVideoFrame. Sound is left out.
bool Player::BackTuner::onFrame(const Frame& frame) {
    if (frame.isAudio() || !player_.inPlayMask(frame.channel))
        return false;
    return player_.loadVideoFrame();
}

Player::FastKeyTuner::FastKeyTuner(Player& player, bool backward, std::uint32_t interval)
    : PlayTuner(player, backward) {
    if (backward)
        plugin_ = std::make_unique<BackKeyPlugin>(player.frameTracker_, &player.playMask_,
                                                  &player.singleChannel_, &player.audioMode_, interval);
    else
        plugin_ = std::make_unique<KeyPlugin>(player.frameTracker_, &player.playMask_, &player.singleChannel_,
                                              &player.audioMode_, interval);
}

// The tick is noted after delivery, so the plugin measures its interval from frames that were
// really handed on.
bool Player::FastKeyTuner::onFrame(const Frame& frame) {
    player_.deliverFrame(frame, true);
    plugin_->noteTick(frame);
    skipped_ = 0;
    return true;
}

void Player::FastKeyTuner::onSkippedFrame(const Frame&) {
    // A long run of refused frames would keep the worker busy without a wait, so it gives way at
    // the 50th, the 100th and so on. A delivered frame restarts the count.
    if (++skipped_ % 50 == 0)
        std::this_thread::yield();
}

void Player::FastKeyTuner::finished() {
    Player& p = player_;
    // Key play can end short of the outermost picture, so that one is shown last, unless play was
    // stopped or no camera is left. It comes before the base call so that the report of play
    // stopping follows it.
    if (!p.stopping() && p.playMask_.load() != 0) {
        if (backward_)
            p.moveToFirst();
        else
            p.moveToLast();
    }
    PlayTuner::finished();
}

} // namespace Vorel
