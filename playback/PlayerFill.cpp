// Filling the cells after a jump while not playing: each played camera's last picture at or before the
// shown position, rebuilt from its key frame, so that no cell keeps a picture of another time. At the start
// of a recorded stretch a camera whose first picture comes a few ticks after the position shows that
// picture when it lies within the shown second.
#include "foundation/Trace.h"
#include "playback/Player.h"
#include "playback/PlayerListener.h"
#include "playback/PlayerPlugins.h"

#include <array>

namespace Vorel {

namespace {

// One camera's run: its last usable frame at or before the position and the key frame it is built from.
struct CameraRun {
    bool seen = false;  // a last frame is chosen
    bool keyed = false; // its key frame was met
    bool started = false;
    Spot last;
    std::uint32_t keyId = 0;
    Spot key;
};

using Runs = std::array<CameraRun, maxCameras>;

bool belongsToRun(const Runs& runs, const Frame& f) {
    if (f.isAudio() || f.channel >= maxCameras || f.indexBad || f.dataBad)
        return false;
    const CameraRun& r = runs[f.channel];
    return r.keyed && f.keyId == r.keyId && !(f.time < r.key) && !(r.last < f.time);
}

// A key frame after the position within its second, of a camera in mask (one with no picture at or before
// the position).
bool isLateFirst(std::uint32_t mask, const Spot& position, const Frame& f) {
    return f.type == FrameType::KEY && f.channel < maxCameras && ((mask >> f.channel) & 1u) != 0 &&
           !f.indexBad && !f.dataBad && position < f.time && f.time.generation == position.generation &&
           f.time.time == position.time;
}

// Reads the data of the frames the runs decode and of the late cameras' first pictures, nothing else.
class RunPlugin final : public FrameTracker::Plugin {
public:
    RunPlugin(FrameTracker& tracker, const Runs& runs, const std::uint32_t& late, const Spot& position)
        : Plugin(tracker), runs_(runs), late_(late), position_(position) {}
    bool accept(const Frame& frame) override {
        return belongsToRun(runs_, frame) || isLateFirst(late_, position_, frame);
    }

private:
    const Runs& runs_;
    const std::uint32_t& late_;
    const Spot& position_;
};

} // namespace

void Player::runFillCells() {
    const Spot position = lastShownSpot_;
    Spot from;
    for (const Spot& begin : fill_.stretchBegins)
        if (begin.isValid() && !(position < begin) && (!from.isValid() || from < begin))
            from = begin;
    const std::uint32_t mask = playMask_.load();
    std::uint32_t wanted = mask;
    if (!fill_.withShown && lastShownChannel_ >= 0)
        wanted &= ~(1u << lastShownChannel_);
    PlayerListener* l = listener_.load();
    if (wanted == 0 || !position.isValid() || l == nullptr)
        return;

    // Back from the last frame at the position: each camera's last frame, then its key frame. Damage, or a
    // group whose key frame is missing, moves the choice to the camera's frame before it.
    Runs runs{};
    std::uint32_t open = wanted;
    std::uint32_t keyed = 0;
    std::uint32_t met = 0; // cameras with a picture at or before the position in the stretch
    Spot earliestKey;
    bool stopped = false;
    frameTracker_.setChannels(wanted);
    {
        NoDataPlugin quiet(frameTracker_);
        const Frame* f = frameTracker_.moveTo(position, true);
        if (f == nullptr) {
            f = frameTracker_.last();
        } else if (position < f->time) {
            f = frameTracker_.previous();
        } else {
            for (;;) {
                frameTracker_.mark();
                const Frame* g = frameTracker_.next();
                if (g == nullptr || g->time != position)
                    break;
            }
            f = frameTracker_.restore();
        }
        int walked = 0;
        for (; f != nullptr && open != 0; f = frameTracker_.previous()) {
            if (stopping() || playMask_.load() != mask) {
                stopped = true;
                break;
            }
            if (position < f->time)
                continue;
            if ((from.isValid() && f->time < from) ||
                (activeScope_.begin.isValid() && f->time < activeScope_.begin))
                break;
            if (++walked > maxRebuildFrames)
                break;
            if (f->isAudio() || f->channel >= maxCameras || ((open >> f->channel) & 1u) == 0)
                continue;
            if (f->type == FrameType::DATA_A || f->type == FrameType::DATA_B)
                continue;
            met |= 1u << f->channel;
            CameraRun& r = runs[f->channel];
            if (f->indexBad || f->dataBad) {
                r.seen = false;
                continue;
            }
            if (!r.seen || f->keyId != r.keyId) {
                r.seen = true;
                r.last = f->time;
                r.keyId = f->keyId;
            }
            if (f->type == FrameType::KEY) {
                r.keyed = true;
                r.key = f->time;
                keyed |= 1u << f->channel;
                open &= ~(1u << f->channel);
                if (!earliestKey.isValid() || r.key < earliestKey)
                    earliestKey = r.key;
            }
        }
    }

    // Forwards from the earliest key frame: every run's frames decoded, each run's last one shown; then, up
    // to the end of the shown second, the first picture of each camera that had none before the position.
    std::uint32_t late = wanted & ~met & ~keyed;
    const std::uint32_t lateAtStart = late;
    std::uint32_t toShow = keyed | late;
    if (!stopped && toShow != 0) {
        frameTracker_.setChannels(toShow);
        RunPlugin reads(frameTracker_, runs, late, position);
        for (const Frame* f = frameTracker_.moveTo(keyed != 0 ? earliestKey : position, true);
             f != nullptr && toShow != 0; f = frameTracker_.next()) {
            if (stopping() || frameRefused_ || playMask_.load() != mask) {
                stopped = true;
                break;
            }
            bool target = false;
            if (position < f->time) {
                if (late == 0 || f->time.generation != position.generation || f->time.time != position.time ||
                    (activeScope_.end.isValid() && activeScope_.end < f->time))
                    break;
                if (!isLateFirst(late, position, *f))
                    continue;
                target = true;
            } else {
                if (!belongsToRun(runs, *f) || f->type == FrameType::DATA_A || f->type == FrameType::DATA_B)
                    continue;
                CameraRun& r = runs[f->channel];
                if (!r.started && f->type != FrameType::KEY)
                    continue;
                r.started = true;
                target = f->time == r.last;
            }
            if (!frameTracker_.dataLoaded())
                continue;
            const int verdict = fingerprint_.check(*f);
            if (!l->frame(*f, target, verdict)) {
                frameRefused_ = true;
                stopped = true;
                break;
            }
            if (target) {
                // A picture the fill drew counts as shown, so a step passes over it.
                shownInCell_[f->channel] = f->time;
                toShow &= ~(1u << f->channel);
                late &= ~(1u << f->channel);
            }
        }
    }
    if (!stopped) {
        const std::uint32_t none = (wanted & ~(keyed | lateAtStart)) | toShow;
        for (unsigned c = 0; c < maxCameras; ++c)
            if (((none >> c) & 1u) != 0)
                l->noPicture(static_cast<int>(c));
    }

    // The Player stands on the shown frame again, so play and steps go on from it.
    frameTracker_.setChannels(playMask_.load());
    NoDataPlugin quiet(frameTracker_);
    for (const Frame* g = frameTracker_.moveTo(position, true); g != nullptr && g->time == position;
         g = frameTracker_.next())
        if (!g->isAudio() && static_cast<int>(g->channel) == lastShownChannel_)
            return;
    frameTracker_.moveTo(position, true);
    Trace::print("fillCells(): the shown frame is not at the position\n");
}

} // namespace Vorel
