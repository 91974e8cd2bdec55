#include "playback/DamagedGroupScreen.h"

namespace Vorel {

DamagedGroupScreen::Verdict DamagedGroupScreen::check(const Frame& frame, bool damaged) {
    // A damaged entry's channel may be anything: only a real camera gets a mark.
    const unsigned channel = frame.channel;
    const bool camera = !frame.isAudio() && channel < maxCameras;
    if (frame.indexBad || frame.dataBad || damaged) {
        if (camera && !marked_[channel]) {
            marked_[channel] = true;
            keyId_[channel] = frame.keyId;
        }
        return Verdict::damaged;
    }
    if (camera && marked_[channel]) {
        if (frame.type == FrameType::INTER)
            return Verdict::refused;
        if (frame.type == FrameType::KEY && frame.keyId != keyId_[channel]) {
            marked_[channel] = false;
            keyId_[channel] = 0;
        }
    }
    return Verdict::take;
}

void DamagedGroupScreen::keyTaken(const Frame& key) {
    if (key.isAudio() || key.type != FrameType::KEY || key.channel >= maxCameras)
        return;
    takenKeyId_[key.channel] = key.keyId;
    keyed_[key.channel] = true;
}

bool DamagedGroupScreen::keyMissing(const Frame& frame) const {
    if (frame.isAudio() || frame.type != FrameType::INTER || frame.channel >= maxCameras)
        return false;
    return !keyed_[frame.channel] || frame.keyId != takenKeyId_[frame.channel];
}

DamagedGroupScreen::Verdict DamagedGroupScreen::checkWithKey(const Frame& frame, bool damaged) {
    const Verdict v = check(frame, damaged);
    if (v != Verdict::take)
        return v;
    if (keyMissing(frame))
        return Verdict::refused;
    keyTaken(frame);
    return v;
}

DamagedGroupScreen::KeyWalk DamagedGroupScreen::keyWalkStep(const Frame& frame, unsigned channel,
                                                            std::uint32_t keyId) {
    if (frame.isAudio())
        return KeyWalk::skip;
    if (frame.channel != channel)
        return KeyWalk::other;
    // The group's own key frame ends the walk; any frame of another group means it is missing.
    if (frame.keyId != keyId || frame.indexBad)
        return KeyWalk::missing;
    return frame.type == FrameType::KEY ? KeyWalk::found : KeyWalk::other;
}

void DamagedGroupScreen::reset() {
    keyId_.fill(0);
    marked_.fill(false);
    takenKeyId_.fill(0);
    keyed_.fill(false);
}

} // namespace Vorel
