#include "videoexport/ExportPipelineSink.h"

#include "media/frame/FrameFacts.h"
#include "playback/Player.h"
#include "storage/records/Frame.h"
#include "videoexport/SaveVideoMain.h"

namespace Vorel::savevideo {

namespace {

PipelineSink::Push answer(SaveVideoMain::Offer offer) {
    switch (offer) {
    case SaveVideoMain::Offer::Full:
        return PipelineSink::Push::Full;
    case SaveVideoMain::Offer::Refused:
        return PipelineSink::Push::Refused;
    case SaveVideoMain::Offer::Taken:
        break;
    }
    return PipelineSink::Push::Taken;
}

} // namespace

bool ExportPipelineSink::playing() const {
    return currentCommand_.load() == Player::cmdPlayWithSound;
}

void ExportPipelineSink::commandEnded(int command) {
    if (command == Player::cmdFirst)
        if (Player* p = player_.load())
            p->play(PlayCommand::playWithSound);
}

void ExportPipelineSink::commandBegan(int command) {
    currentCommand_.store(command);
    if (command == Player::cmdFirst)
        shownAtFirst_ = 0;
}

PipelineSink::Push ExportPipelineSink::pushVideoFrame(const Frame& frame, bool isTarget, int verdict) {
    // The picture go-to-first shows is the camera's first of the range: it goes to the engine with the
    // frames that rebuild it. The play then starts over from that picture (rebuilding it again from its
    // key frame for inter-frame codecs); what it hands over again up to there is passed over.
    const bool atFirst = currentCommand_.load() == Player::cmdFirst;
    if (!playing() && !atFirst)
        return Push::Taken;
    const std::uint32_t bit = frame.channel < 32 ? 1u << frame.channel : 0;
    if (!atFirst && (shownAtFirst_ & bit) != 0) {
        if (!(firstShown_[frame.channel] < frame.time))
            return Push::Taken;
        shownAtFirst_ &= ~bit;
    }
    if (!engine_.isAccepting())
        return Push::Refused;
    // The one read of the frame's header: the queued item carries every fact the composer needs. The
    // listener offers the same frame again while the queue is full; it keeps the facts of its first read.
    const bool retry = pending_.data == frame.data && pending_.size == frame.size &&
                       pending_.channel == frame.channel && pending_.time == frame.time && pending_.valid;
    if (!retry) {
        pending_.facts = codec::FrameFacts::ofVideo(frame);
        pending_.data = frame.data;
        pending_.size = frame.size;
        pending_.channel = frame.channel;
        pending_.time = frame.time;
        pending_.valid = true;
    }
    const Push result = answer(engine_.offerFrame(frame, frame.channel, isTarget, verdict, pending_.facts));
    if (result != Push::Full)
        pending_.valid = false;
    if (result == Push::Taken && atFirst && isTarget && bit != 0) {
        shownAtFirst_ |= bit;
        firstShown_[frame.channel] = frame.time;
    }
    return result;
}

PipelineSink::Push ExportPipelineSink::pushAudioFrame(const Frame& frame, int verdict) {
    if (playing())
        engine_.pushAudio(frame, frame.channel, verdict);
    return Push::Taken;
}

PipelineSink::Push ExportPipelineSink::pushEndMarker(int) {
    return answer(engine_.offerFrame(Frame{}, SaveVideoMain::kEndMarker, false, 0, codec::FrameFacts{}));
}

} // namespace Vorel::savevideo
