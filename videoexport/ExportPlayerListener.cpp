/*
 * Passes what the Player plays on to the engine, gated by the command now running. Go-to-first's
 * end starts the play with sound, and until that play begins frames are dropped but reported as
 * handled.
 */
#include "videoexport/ExportPlayerListener.h"

#include "playback/Player.h"
#include "storage/records/Frame.h"
#include "videoexport/SaveVideoMain.h"

namespace Vorel::savevideo {

void ExportPlayerListener::commandEnd(int command) {
    if (command == Player::cmdFirst)
        if (Player* p = player_.load())
            p->play(PlayCommand::playWithSound);
}

bool ExportPlayerListener::frame(const Frame& frame, bool isTarget, int verdict) {
    if (frame.indexBad || frame.dataBad)
        return true;
    if (currentCommand_.load() != Player::cmdPlayWithSound)
        return true;
    if (frame.type == FrameType::AUDIO) {
        if (includeAudio_.load())
            engine_.pushAudio(frame, frame.channel, verdict);
        return true;
    }
    if (frame.channel >= 32)
        return true;
    // Only here can the engine's own answer reach the Player; the frames passed over above return
    // true.
    return engine_.pushFrame(frame, frame.channel, isTarget, verdict);
}

void ExportPlayerListener::outOfScope(int) {
    Frame marker;
    engine_.pushFrame(marker, SaveVideoMain::kEndMarker, false, 0);
}

void ExportPlayerListener::rollbackPoint(int& channel, Spot& spot) {
    // Channel -1 with an invalidated spot offers no position to return to.
    channel = rollbackChannel_;
    spot = Spot();
    spot.invalidate();
}

} // namespace Vorel::savevideo
