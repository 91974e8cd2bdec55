// The commands that are not continuous play: first, last, steps, go-to, refresh, reload and rollback, and
// the guarded walks and frame rebuilding they share.
#include <algorithm>

#include "foundation/TimeSpan.h"
#include "foundation/Trace.h"
#include "playback/EventLogTracker.h"
#include "playback/Player.h"
#include "playback/PlayerListener.h"
#include "playback/PlayerPlugins.h"
#include "playback/TextInTracker.h"

namespace Vorel {

namespace {

// An index outside 0 to maxCameras - 1 gives 0, so the -1 that stands for no channel yields an
// empty mask instead of an undefined shift. Channel 3 gives 0x8.
std::uint32_t bitOf(int channel) {
    return channel >= 0 && static_cast<unsigned>(channel) < maxCameras ? 1u << channel : 0u;
}

// t moved by n seconds; past the last representable year the bound stays above every valid time.
PackedTime plusSeconds(const PackedTime& t, int n) {
    TimeSpan span;
    span.setSeconds(n);
    const PackedTime r = t.plus(span);
    return r.isValid() ? r : PackedTime::invalidAfterAll();
}

// Whether f lies at or beyond spot in the direction.
bool atOrBeyond(const Frame& f, const Spot& spot, bool forward) {
    // A frame exactly on the spot counts in both directions, so a go-to that lands on its spot
    // accepts that frame.
    return forward ? !(f.time < spot) : !(spot < f.time);
}

} // namespace

// Runs on the worker after onBegin has copied the go-to or fill parameters into the fields read
// here. Each branch reports its own failure through notFound or outOfScope, so nothing is
// returned.
void Player::runCommand(int cmd) {
    // Any other command may leave the cells with pictures this Player did not deliver. The fill that
    // follows a jump adds the pictures it shows.
    if (cmd != cmdStepBackward && cmd != cmdStepForward && cmd != cmdFillCells)
        shownInCell_.fill(Spot());
    switch (cmd) {
    case cmdPlay:
    case cmdPlayWithSound:
        playForward();
        break;
    case -1:
    case -2:
        playBackward();
        break;
    case 3:
    case 4:
    case 5:
        // Codes 3, 4 and 5 take entries 0, 1 and 2 of the interval table. Backward codes are
        // negated first, so -5 also reaches entry 2, initially 120.
        fastForward(fastKeyIntervals_[static_cast<unsigned>(cmd - 3)]);
        break;
    case -3:
    case -4:
    case -5:
        fastBackward(fastKeyIntervals_[static_cast<unsigned>(-cmd - 3)]);
        break;
    case cmdFirst:
        moveToFirst();
        break;
    case cmdLast:
        moveToLast();
        break;
    case cmdGoto:
        // Precision 0 accepts key frames only, 1 any playable video frame, 2 to 6 the first
        // picture in a time window, 7 the exact spot, and 8 the exact spot or else its second.
        switch (gotoPrecision_) {
        case 0:
            gotoKeyFrame(gotoSpot_, gotoForward_);
            break;
        case 1:
            gotoVideoFrame(gotoSpot_, gotoForward_);
            break;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            // The result can be dropped because the search sends notFound itself.
            spotByTimePrecision(gotoSpot_, gotoPrecision_);
            break;
        case 7:
            gotoTick(gotoSpot_);
            break;
        case 8:
            gotoTickOrSecond(gotoSpot_);
            break;
        default:
            break;
        }
        break;
    case cmdStepBackward:
        stepBackward();
        break;
    case cmdStepForward:
        stepForward();
        break;
    case cmdRefresh:
        refreshFrame();
        break;
    case cmdReload:
        reloadFrame();
        break;
    case cmdFillCells:
        runFillCells();
        break;
    default:
        Trace::print("Player::searchFunc() : Unknown command = %d\n", cmd);
        break;
    }
}

// Stays silent while notFoundReporting_ is false. reloadFrame uses this for its one-second search,
// which has a fallback of its own.
void Player::notFound(const Spot& spot, int precision) {
    if (!notFoundReporting_)
        return;
    if (PlayerListener* l = listener_.load())
        l->notFound(spot, precision);
}

void Player::outOfScope(int type) {
    static const char* const names[] = {"BEGIN", "BEGIN_PLAYED", "END_PLAYED", "END"};
    // The range test protects the name table only; the listener is given the type as it came.
    Trace::print("outOfScope(%s) : %s\n", type >= 0 && type <= 3 ? names[type] : "unknown",
                 type == 0 || type == 1 ? "|<" : ">|");
    if (PlayerListener* l = listener_.load())
        l->outOfScope(type);
}

// checkBad stands first, so it sees each tested frame, also sound and cameras outside the mask.
bool Player::isPlayableKeyFrame(const Frame& frame) {
    return checkBad(frame, "isPlayableKeyFrame") && frame.type == FrameType::KEY && inPlayMask(frame.channel);
}

bool Player::isPlayableVideoFrame(const Frame& frame) {
    return checkBad(frame, "isPlayableVideoFrame") && !frame.isAudio() && inPlayMask(frame.channel);
}

bool Player::isSteppableFrame(const Frame& frame) {
    // The playable test must come first: through inPlayMask it proves channel < maxCameras before
    // the channel indexes shownInCell_. A cleared cell holds a default Spot, so it does not hold
    // back that camera's pictures.
    return isPlayableVideoFrame(frame) && !(frame.time == shownInCell_[frame.channel]);
}

// Changing the tracker's channels can cost it its position, so the current frame is noted by type,
// channel and Spot and looked up again afterwards. Several frames may share one Spot, which is why
// the Spot alone is not enough to find it.
void Player::syncTrackerMask(std::uint32_t mask) {
    if (frameTracker_.channels() == mask)
        return;
    const Frame* f = frameTracker_.current();
    if (f == nullptr) {
        frameTracker_.setChannels(mask);
        return;
    }
    // Copied out before setChannels, because f points at the tracker's own frame and must not be
    // relied on once the tracker moves.
    const std::uint8_t type = f->type;
    const unsigned channel = f->channel;
    const Spot at = f->time;
    // For a sound frame, or a camera the new mask leaves out, standing at the old Spot is enough
    // and the search below is skipped.
    const bool wanted = !f->isAudio() && channel < maxCameras && ((mask >> channel) & 1u) != 0;
    frameTracker_.setChannels(mask);
    frameTracker_.moveTo(at, true);
    if (!wanted)
        return;
    // The same frame among those of its spot: backwards first, then forwards.
    NoDataPlugin quiet(frameTracker_);
    for (const Frame* g = frameTracker_.current(); g != nullptr && g->time == at;
         g = frameTracker_.previous())
        if (g->type == type && g->channel == channel)
            return;
    // The backward walk has left the Spot, so the tracker returns to it before trying the other
    // side.
    frameTracker_.moveTo(at, true);
    for (const Frame* g = frameTracker_.current(); g != nullptr && g->time == at; g = frameTracker_.next())
        if (g->type == type && g->channel == channel)
            return;
    // Neither direction met the frame; the tracker is brought back to the Spot instead of staying
    // beyond it.
    frameTracker_.moveTo(at, true);
}

// Opens a guarded walk: clears aborted_, records the play mask that keepTracking and the rebuild
// compare with, and marks the position for restore. The mask is synchronised before the mark, so
// the mark belongs to the channels the walk uses.
void Player::beginTracking() {
    aborted_ = false;
    trackingMask_ = playMask_.load();
    syncTrackerMask(trackingMask_);
    frameTracker_.mark();
}

// Asked after each step of a walk. False means the walk was cut short by a stop, an empty mask or
// a changed mask. aborted_ then lets callers tell this from a search that simply found nothing.
bool Player::keepTracking(const char* tag) {
    if (stopping()) {
        aborted_ = true;
        return false;
    }
    const std::uint32_t mask = playMask_.load();
    if (mask == 0) {
        aborted_ = true;
        addStatus(statusNoChannel);
        Trace::print("%s: tracking: no video-channels\n", tag);
        return false;
    }
    // The tracker still filters by the old mask, so continuing could pass over frames of a camera
    // just added.
    if (mask != trackingMask_) {
        aborted_ = true;
        return false;
    }
    return true;
}

void Player::endTracking(const char* tag) {
    if (pendingCommand_.load() == 0) {
        frameTracker_.restore();
        Trace::print("%s: restored.\n", tag);
    } else {
        Trace::print("%s: restore need not.\n", tag);
    }
}

const Frame* Player::prevFrame(FrameFilter filter) {
    return walkFrame(filter, false);
}

const Frame* Player::nextFrame(FrameFilter filter) {
    return walkFrame(filter, true);
}

// Moves before testing, so the frame the tracker stands on is never returned. On success the
// tracker rests on the result. Null means the end of the recording, the edge of the scope or an
// abort, and only aborted_ tells the abort apart.
const Frame* Player::walkFrame(FrameFilter filter, bool forward) {
    beginTracking();
    for (;;) {
        const Frame* f = forward ? frameTracker_.next() : frameTracker_.previous();
        // keepTracking is asked before f is examined, so an abort is recorded even when the same
        // step also ran out of frames.
        if (!keepTracking(forward ? "nextFrame()" : "prevFrame()") || f == nullptr || !inScope(*f, forward))
            break;
        if ((this->*filter)(*f))
            return f;
    }
    // With nothing waiting, a failed walk leaves the tracker where it began, so a step at the edge
    // of the scope does not drift.
    if (pendingCommand_.load() == 0)
        frameTracker_.restore();
    return nullptr;
}

bool Player::isKeptShown(const Frame& frame) const {
    return keepShown_ && !frame.isAudio() && static_cast<int>(frame.channel) == lastShownChannel_ &&
           frame.time == lastShownSpot_;
}

// Shows the frame the tracker stands on. True tells the caller to stop looking: the picture was
// delivered, is already on screen, or the work was aborted. False means this frame cannot be shown
// and the caller may try another.
bool Player::loadVideoFrame() {
    const Frame* f = frameTracker_.current();
    if (f == nullptr || !checkBad(*f, "loadVideoFrame()") || f->isAudio() || !inPlayMask(f->channel))
        return false;
    if (isKeptShown(*f))
        return true;
    // A key frame can be shown alone. Any other picture needs its key frame and the frames
    // between, so findKeyFrame walks back and makeFrame then delivers forwards to the target.
    if (f->type == FrameType::KEY)
        return loadKeyFrame();
    const unsigned channel = f->channel;
    const Spot target = f->time;
    beginTracking();
    const int n = findKeyFrame(channel);
    if (n > 0 && makeFrame(channel, target, n))
        return true;
    // The rebuild may have delivered the key frame (and frames after it) before it failed or was cut short:
    // the display then lacks frames up to the target, so the camera's next shown frame is rebuilt again.
    needKeyFrame_.fetch_or(bitOf(static_cast<int>(channel)));
    endTracking("loadVideoFrame()");
    // After an abort this is true, which ends the caller's loop without a not-found report. After
    // a plain failure it is false, with the tracker back on the frame if no command is pending, so
    // the search goes on from there.
    return aborted_;
}

bool Player::loadKeyFrame() {
    const Frame* f = frameTracker_.current();
    if (f == nullptr)
        return false;
    // Limits the tracker to this camera for the rest of the function. The channel is read from f
    // beforehand, and f is fetched again afterwards because the earlier pointer may not hold the
    // data.
    AllPlugin only(frameTracker_, bitOf(f->channel), -1, audioMode_);
    f = frameTracker_.current(); // now with its data
    // Checked again although callers have tested the frame: damage in the data can show only once
    // the data is read.
    if (f == nullptr || !checkBad(*f, "loadKeyFrame"))
        return false;
    if (isKeptShown(*f))
        return true;
    deliverFrame(*f, true);
    return true;
}

// Walks back from an inter frame to its key frame and leaves the tracker there. Returns the number
// of counted steps, 0 when already on a key frame of the channel, or -1 on failure or abort. With
// K, D1, D2 and target D3, and no frame skipped, the steps D2, D1, K give 3.
int Player::findKeyFrame(unsigned channel) {
    const Frame* f = frameTracker_.current();
    if (f == nullptr)
        return -1;
    if (f->type == FrameType::KEY && f->channel == channel)
        return 0;
    // Saved before the walk, since f is overwritten by each step while the walk keeps comparing
    // with the target's key.
    const std::uint32_t keyId = f->keyId;
    NoDataPlugin quiet(frameTracker_);
    int count = 0;
    for (;;) {
        f = frameTracker_.previous();
        if (stopping()) {
            aborted_ = true;
            return -1;
        }
        const std::uint32_t mask = playMask_.load();
        if (mask == 0 || mask != trackingMask_) {
            aborted_ = true;
            if (mask == 0)
                addStatus(statusNoChannel);
            return -1;
        }
        if (f == nullptr)
            return -1;
        const DamagedGroupScreen::KeyWalk step = DamagedGroupScreen::keyWalkStep(*f, channel, keyId);
        if (step == DamagedGroupScreen::KeyWalk::skip)
            continue;
        // Skipped frames do not count towards the limit. It is tested before the result, so a key
        // frame at exactly maxRebuildFrames steps is still accepted and one step further is
        // refused.
        if (++count > maxRebuildFrames)
            return -1;
        if (step == DamagedGroupScreen::KeyWalk::missing)
            return -1;
        if (step == DamagedGroupScreen::KeyWalk::found)
            return count;
    }
}

// Expects the tracker on the key frame that findKeyFrame reached, with total its count. Frames up
// to the target go out as not target, and only the frame at the target's Spot goes out as target.
// False may come after some of them were delivered, which is why loadVideoFrame then marks the
// channel as needing a key frame.
bool Player::makeFrame(unsigned channel, const Spot& target, int total) {
    PlayerListener* l = listener_.load();
    AllPlugin only(frameTracker_, bitOf(static_cast<int>(channel)), -1, audioMode_);
    const Frame* f = frameTracker_.current(); // the key frame, now with its data
    if (f == nullptr || !checkBad(*f, "makeFrame() : 1"))
        return false;
    deliverFrame(*f, false);
    int i = 1;
    for (;;) {
        const std::uint32_t mask = playMask_.load();
        // Checked before each read, so a newer command or a changed mask ends a long rebuild
        // within one frame.
        if (stopping() || mask == 0 || mask != trackingMask_) {
            if (mask == 0)
                addStatus(statusNoChannel);
            aborted_ = true;
            // Closes the progress report at its full value, so a listener that shows progress is
            // not left at a partial count.
            if (l != nullptr)
                l->makeFrameProgress(total, total);
            return false;
        }
        f = frameTracker_.next();
        if (f == nullptr) {
            Trace::print("makeFrame(): frame is NULL!\n");
            return false;
        }
        // Only this channel's frames matter to the rebuild: damage on another camera (or its refused group)
        // must not keep this camera's intact pictures off the screen.
        const bool ours = !f->isAudio() && f->channel == channel;
        if (ours && !checkBad(*f, "makeFrame() : 2"))
            return false;
        // Every frame walked counts, sound too; the report never passes the total findKeyFrame counted.
        if (l != nullptr)
            l->makeFrameProgress(std::min(i, total), total);
        ++i;
        if (!ours)
            continue;
        // Tested before the type check below, so a target of type DATA_A or DATA_B is still
        // delivered.
        if (f->time == target) {
            deliverFrame(*f, true);
            break;
        }
        // Frames come in rising order here, so one past the target means the target will not be
        // met any more.
        if (target < f->time)
            return false;
        if (f->type != FrameType::DATA_A && f->type != FrameType::DATA_B)
            deliverFrame(*f, false);
    }
    if (i <= total) {
        // Rest on the last frame of the target spot in the step's direction.
        NoDataPlugin quiet(frameTracker_);
        // Backward play walks back as a step back does; resting ahead of the target would meet it again.
        const int cmd = currentCommand_.load();
        const bool back = cmd == cmdStepBackward || cmd < 0;
        for (;;) {
            // Marks each frame still on the target's Spot before stepping on; the restore after
            // the loop then undoes just the step that left it.
            frameTracker_.mark();
            const Frame* g = back ? frameTracker_.previous() : frameTracker_.next();
            if (g == nullptr || g->time != target)
                break;
        }
        frameTracker_.restore();
    }
    return true;
}

void Player::moveToFirst() {
    // Set directly rather than through syncTrackerMask, because the tracker is moved right away
    // and its old position does not matter.
    frameTracker_.setChannels(playMask_.load());
    // With a scope, the first video frame that can be shown is taken, rebuilt from an earlier key
    // frame if need be. Without one, the search is for the first playable key frame.
    if (activeScope_.begin.isValid()) {
        frameTracker_.moveTo(activeScope_.begin, true);
        if (frameTracker_.current() != nullptr) {
            for (;;) {
                if (loadVideoFrame())
                    return;
                const Frame* f = nextFrame(&Player::isPlayableVideoFrame);
                if (aborted_)
                    return;
                if (f == nullptr)
                    break;
            }
        }
        outOfScope(PlayerListener::END);
        return;
    }
    const Frame* f = frameTracker_.first();
    bool passed = false;
    if (f != nullptr && !isPlayableKeyFrame(*f)) {
        passed = true;
        f = nextFrame(&Player::isPlayableKeyFrame);
        if (aborted_)
            return;
    }
    // Both conditions matter: the picture must have been loaded and something must have been
    // passed over before it. If the recording opens with a playable key frame, there is no earlier
    // sound to play.
    if (f != nullptr)
        atFirstPicture_ = loadKeyFrame() && passed;
    else
        outOfScope(PlayerListener::BEGIN);
}

void Player::moveToLast() {
    frameTracker_.setChannels(playMask_.load());
    const Frame* f = nullptr;
    if (activeScope_.end.isValid()) {
        frameTracker_.moveTo(activeScope_.end, false);
        f = frameTracker_.current();
        // The tracker can come to rest after the requested end when nothing lies before it, so the
        // landing frame is compared with the scope.
        if (f != nullptr && activeScope_.end < f->time)
            f = nullptr; // everything lies after the scope
    } else {
        f = frameTracker_.last();
    }
    if (f != nullptr && !isPlayableVideoFrame(*f)) {
        f = prevFrame(&Player::isPlayableVideoFrame);
        if (aborted_)
            return;
    }
    if (f != nullptr && loadVideoFrame())
        return;
    outOfScope(PlayerListener::END);
}

// Pictures already in their cells are passed over by the filter, so the step may land on another
// camera. A frame that cannot be rebuilt is skipped and the walk goes on backwards from it.
void Player::stepBackward() {
    for (;;) {
        if (prevFrame(&Player::isSteppableFrame) == nullptr) {
            outOfScope(PlayerListener::BEGIN);
            return;
        }
        if (loadVideoFrame())
            return;
    }
}

void Player::stepForward() {
    for (;;) {
        if (nextFrame(&Player::isSteppableFrame) == nullptr) {
            outOfScope(PlayerListener::END);
            return;
        }
        if (loadVideoFrame())
            return;
    }
}

void Player::gotoKeyFrame(const Spot& spot, bool forward) {
    frameTracker_.setChannels(playMask_.load());
    frameTracker_.moveTo(spot, forward);
    const Frame* f = frameTracker_.current();
    // The landing frame is used only if it lies on the right side of the spot and is a playable
    // key frame. Otherwise the walk starts from it in the asked direction.
    if (f != nullptr && !(atOrBeyond(*f, spot, forward) && isPlayableKeyFrame(*f))) {
        f = walkFrame(&Player::isPlayableKeyFrame, forward);
        if (aborted_)
            return;
    }
    if (f != nullptr && loadKeyFrame())
        return;
    notFound(spot, 0);
}

void Player::gotoVideoFrame(const Spot& spot, bool forward) {
    frameTracker_.setChannels(playMask_.load());
    frameTracker_.moveTo(spot, forward);
    const Frame* f = frameTracker_.current();
    if (f != nullptr && !atOrBeyond(*f, spot, forward)) {
        // The tracker stands short of the spot (nothing lies beyond it there).
        f = walkFrame(&Player::isPlayableVideoFrame, forward);
        if (aborted_)
            return;
    }
    // The landing frame is not filtered first: loadVideoFrame refuses sound, damaged frames and
    // cameras outside the mask, and the walk then offers the next candidate.
    while (f != nullptr) {
        if (loadVideoFrame())
            return;
        f = walkFrame(&Player::isPlayableVideoFrame, forward);
        if (aborted_)
            return;
    }
    notFound(spot, 1);
}

// Puts the tracker on an undamaged video frame at exactly this Spot whose camera is in mask, which
// may be narrower than the play mask. Nothing is delivered; callers follow with loadVideoFrame.
bool Player::spotByTickPrecision(const Spot& spot, std::uint32_t mask) {
    frameTracker_.setChannels(playMask_.load());
    frameTracker_.moveTo(spot, true);
    auto fits = [mask](const Frame& g) {
        return !g.indexBad && !g.dataBad && !g.isAudio() && g.channel < maxCameras &&
               ((mask >> g.channel) & 1u) != 0;
    };
    const Frame* f = frameTracker_.current();
    if (f == nullptr || f->time != spot)
        return false;
    if (fits(*f))
        return true;
    beginTracking();
    for (const Frame* g = frameTracker_.previous(); g != nullptr && g->time == spot;
         g = frameTracker_.previous())
        if (fits(*g))
            return true;
    // Returns to the landing frame, so that the forward walk covers the frames of the Spot on its
    // other side.
    endTracking("spotByTickPrecision");
    beginTracking();
    for (const Frame* g = frameTracker_.next(); g != nullptr && g->time == spot; g = frameTracker_.next())
        if (fits(*g))
            return true;
    endTracking("spotByTickPrecision");
    return false;
}

void Player::gotoTick(const Spot& spot) {
    if (spotByTickPrecision(spot, playMask_.load()) && loadVideoFrame())
        return;
    notFound(spot, 7);
}

void Player::gotoTickOrSecond(const Spot& spot) {
    if (spotByTickPrecision(spot, playMask_.load()) && loadVideoFrame())
        return;
    // The fallback runs as precision 6, so a failure is reported with 6 and not with 8.
    spotByTimePrecision(spot, 6);
}

// Shows the first playable picture in a window that includes from and excludes to. For 14:37:20,
// precision 4 covers 14:00:00 to 15:00:00, precision 5 covers 14:37:00 to 14:38:00, and precision
// 6 covers 14:37:20 to 14:37:21. True can also mean that a stop cut a rebuild short.
bool Player::spotByTimePrecision(const Spot& spot, int precision) {
    const std::uint32_t generation = spot.generation;
    const PackedTime t = spot.time;
    Spot from(generation, t, 0);
    Spot to;
    switch (precision) {
    case 2: {
        // From the first text-in record of a played channel after the spot's second.
        const TextInRecord* r = nullptr;
        textInTracker_.moveTo(from, true);
        for (r = textInTracker_.current(); r != nullptr; r = textInTracker_.next()) {
            if (stopping())
                return false;
            // A record counts when it shares at least one camera with the play mask; damaged
            // entries are passed over.
            if (!r->badEntry && (r->channelMask & playMask_.load()) != 0 && from < r->time)
                break;
        }
        if (r == nullptr) {
            notFound(spot, precision);
            return false;
        }
        from = r->time;
        to = Spot(from.generation, plusSeconds(from.time, 2), 0);
        break;
    }
    case 3:
        // With the initial precisionWindow_ of 2 the window is three seconds, so 14:37:20 searches
        // up to but not including 14:37:23.
        to = Spot(generation, plusSeconds(t, precisionWindow_ + 1), 0);
        break;
    case 4:
        from.time = PackedTime(t.year(), t.month(), t.day(), t.hour(), 0, 0);
        to = Spot(generation, plusSeconds(from.time, 3600), 0);
        break;
    case 5:
        from.time = PackedTime(t.year(), t.month(), t.day(), t.hour(), t.minute(), 0);
        to = Spot(generation, plusSeconds(from.time, 60), 0);
        break;
    case 6:
        to = Spot(generation, plusSeconds(t, 1), 0);
        break;
    default:
        return false;
    }
    if (activeScope_.end.isValid() && activeScope_.end < to)
        to = activeScope_.end;

    frameTracker_.setChannels(playMask_.load());
    frameTracker_.moveTo(from, true);
    beginTracking();
    const Frame* f = frameTracker_.current();
    // The tracker may stand before the window, for instance when nothing lies later, so earlier
    // frames are passed over without being tried.
    while (f != nullptr && f->time < from) {
        if (!keepTracking("spotByTimePrecision"))
            return false;
        f = frameTracker_.next();
    }
    beginTracking();
    while (f != nullptr && f->time < to) {
        if (!keepTracking("spotByTimePrecision"))
            return false;
        // A picture that cannot be rebuilt does not end the search; the next frame in the window
        // is tried.
        if (isPlayableVideoFrame(*f) && loadVideoFrame())
            return true;
        f = frameTracker_.next();
    }
    notFound(spot, precision);
    return false;
}

void Player::refreshFrame() {
    const Frame* f = frameTracker_.current();
    if (f != nullptr && lastShownChannel_ >= 0 && lastShownSpot_.isValid()) {
        // Copied now because the exact search moves the tracker. If the last shown frame cannot be
        // found, the second around this position is searched over all played cameras.
        const Spot remembered = f->time;
        if (spotByTickPrecision(lastShownSpot_, bitOf(lastShownChannel_)) && loadVideoFrame())
            return;
        spotByTimePrecision(remembered, 6);
        return;
    }
    moveToLast();
}

void Player::reloadFrame() {
    if (lastShownChannel_ >= 0 && lastShownSpot_.isValid()) {
        const std::uint32_t bit = bitOf(lastShownChannel_);
        // Prefers the camera shown last, but once it has left the play mask any played camera at
        // the same Spot will do.
        const std::uint32_t mask = (playMask_.load() & bit) != 0 ? bit : playMask_.load();
        // A copy is needed, since a delivery may change lastShownSpot_ and the test further down
        // compares the two.
        const Spot shown = lastShownSpot_;
        if (spotByTickPrecision(shown, mask) && loadVideoFrame())
            return;
        {
            struct Quiet {
                bool& flag;
                // Runs however the block is left, also by an exception from a tracker read, so
                // reports do not stay switched off.
                ~Quiet() { flag = true; }
            } quiet{notFoundReporting_};
            notFoundReporting_ = false;
            spotByTimePrecision(shown, 6);
        }
        // An unchanged Spot means the one-second search brought no other picture, so the last
        // frame is shown instead, unless a stop was requested.
        if (lastShownSpot_ == shown && !stopping())
            moveToLast();
        return;
    }
    moveToLast();
}

// Brings the Player's own position back to the frame the listener names as being on screen.
// commandBegin and commandEnd are sent as a pair even when no valid point is given.
void Player::rollback() {
    PlayerListener* l = listener_.load();
    if (l != nullptr)
        l->commandBegin(rollbackCode);
    int channel = -1;
    Spot spot;
    if (l != nullptr)
        l->rollbackPoint(channel, spot);
    if (channel >= 0 && static_cast<unsigned>(channel) < maxCameras && spot.isValid()) {
        NoDataPlugin quiet(frameTracker_);
        const std::uint32_t bit = bitOf(channel);
        // The camera joins the play mask for the search only, also when a read throws. The lock is held
        // only to change the mask, never across the reads, so the owner's setChannels and command never
        // wait on the disk; an owner's mask set meanwhile stands (and ends the search).
        struct MaskRestore {
            Player& p;
            ~MaskRestore() {
                std::lock_guard<std::mutex> lock(p.mutex_);
                // A zero bit means the mask is no longer the one set for this search, so the saved
                // mask must not overwrite it.
                if (p.rollbackBit_ != 0)
                    p.playMask_.store(p.maskBeforeRollback_);
                p.rollbackBit_ = 0;
            }
        };
        {
            std::lock_guard<std::mutex> lock(mutex_);
            maskBeforeRollback_ = playMask_.load();
            rollbackBit_ = bit;
            // With an owner's mask of 0x5 and camera 1, the search runs on 0x7 and 0x5 comes back
            // afterwards.
            playMask_.store(maskBeforeRollback_ | bit);
        }
        MaskRestore restore{*this};
        if (spotByTickPrecision(spot, bit)) {
            // No frame is delivered, because this picture is already on screen; only the record of
            // what was shown last is corrected.
            lastShownChannel_ = channel;
            lastShownSpot_ = spot;
            // Frames delivered after the one on screen were dropped with the play: those cells show an
            // earlier picture of their camera, which is not known here. Of frames at the same Spot the
            // order is not known either.
            const bool backward = currentCommand_.load() < 0;
            // After forward play with the point at 10, cells at 12 and 10 are cleared and one at 8
            // is kept; after backward play only the one at 12 is kept.
            for (Spot& shown : shownInCell_)
                if (backward ? !(spot < shown) : !(shown < spot))
                    shown = Spot();
            // Must follow the loop, which also clears entries equal to the spot.
            shownInCell_[channel] = spot;
            // The record trackers are moved to the same spot, so that they stay in line with the
            // frame on screen.
            textInTracker_.moveTo(spot, false);
            eventLogTracker_.moveTo(spot, false);
        }
    }
    // The mask has been put back by now, and the lock is free when the listener hears of the end.
    rollbackPending_.store(false);
    if (l != nullptr)
        l->commandEnd(rollbackCode);
}

} // namespace Vorel
