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

void DamagedGroupScreen::reset() {
    keyId_.fill(0);
    marked_.fill(false);
}

} // namespace Vorel
