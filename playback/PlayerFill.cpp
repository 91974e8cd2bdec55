// Filling the cells after a jump while not playing: each played camera's last picture at or before the
// shown position, rebuilt from its key frame, so that no cell keeps a picture of another time.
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

// Reads the data of the frames the runs decode, nothing else.
class RunPlugin final : public FrameTracker::Plugin {
public:
    RunPlugin(FrameTracker& tracker, const Runs& runs) : Plugin(tracker), runs_(runs) {}
    bool accept(const Frame& frame) override { return belongsToRun(runs_, frame); }

private:
    const Runs& runs_;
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

    if (!stopped) {
        for (unsigned c = 0; c < maxCameras; ++c)
            if (((wanted >> c) & 1u) != 0 && ((keyed >> c) & 1u) == 0)
                l->noPicture(static_cast<int>(c));
    }

    // Forwards from the earliest key frame: every run's frames decoded, each run's last one shown.
    if (!stopped && keyed != 0) {
        frameTracker_.setChannels(keyed);
        RunPlugin reads(frameTracker_, runs);
        std::uint32_t toShow = keyed;
        for (const Frame* f = frameTracker_.moveTo(earliestKey, true); f != nullptr && toShow != 0;
             f = frameTracker_.next()) {
            if (stopping() || frameRefused_ || playMask_.load() != mask)
                break;
            if (position < f->time)
                break;
            if (!belongsToRun(runs, *f) || f->type == FrameType::DATA_A || f->type == FrameType::DATA_B)
                continue;
            CameraRun& r = runs[f->channel];
            if (!r.started && f->type != FrameType::KEY)
                continue;
            r.started = true;
            if (!frameTracker_.dataLoaded())
                continue;
            const bool target = f->time == r.last;
            const int verdict = fingerprint_.check(*f);
            if (!l->frame(*f, target, verdict)) {
                frameRefused_ = true;
                break;
            }
            if (target)
                toShow &= ~(1u << f->channel);
        }
        for (unsigned c = 0; c < maxCameras; ++c)
            if (((toShow >> c) & 1u) != 0 && !stopping() && !frameRefused_)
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
