/*
 * Passes the Player's callbacks on to the owner's queues. commandBegin first stops sound, flushes
 * and clears what the new command makes stale, and notes whether cells are being filled; frame,
 * textIn and outOfScope then push their items, waiting while a queue is full. A false from frame
 * means that the item was refused or a stop was requested, while skipped frames count as handled.
 */
#include "display/PipelineListener.h"

#include "foundation/SearchAgent.h"
#include "playback/PlayCommand.h"
#include "storage/records/Frame.h"

#include <thread>

namespace Vorel {

bool PipelineListener::stopRequested() const {
    const SearchAgent* player = player_.load();
    // Without a player no stop is ever seen, so a retry ends only when the item is taken or
    // refused.
    return player != nullptr && player->isStopRequested();
}

// Retries a full queue every 10 ms; false when the Player was asked to stop meanwhile or the pipeline
// refused the item.
template <class PushFn>
bool PipelineListener::pushWithRetry(PushFn push) {
    // The push comes before the stop check, so an item that fits is queued even during a stop.
    for (PipelineSink::Push answer; (answer = push()) != PipelineSink::Push::Taken;) {
        if (answer == PipelineSink::Push::Refused || stopRequested())
            return false;
        std::this_thread::sleep_for(retryPeriod);
    }
    return true;
}

void PipelineListener::commandBegin(int command) {
    filling_ = command == commandCode(PlayCommand::fillCells);
    owner_.commandBegan(command);
    constexpr int first = commandCode(PlayCommand::first);
    constexpr int last = commandCode(PlayCommand::last);
    constexpr int gotoSpot = commandCode(PlayCommand::gotoSpot);
    constexpr int refresh = commandCode(PlayCommand::refresh);
    const bool fastPlay =
        command == commandCode(PlayCommand::keyPlay) || command == commandCode(PlayCommand::keyBackward);
    if (fastPlay || command == first || command == last)
        owner_.stopSound();
    // A jump empties the Text-In window; its camera's lines come again as play reaches them.
    if (fastPlay || command == first || command == gotoSpot || command == last)
        owner_.restartTextInWindow(true);

    if (isPlayCommand(command) || command == rollbackCommandCode || command == gotoSpot)
        owner_.flushPipeline(false);
    else if (command == first || command == last || command == refresh)
        owner_.flushPipeline(true);

    // refresh resets the marks too, though it leaves the sound and the Text-In alone.
    if (command == first || command == last || command == gotoSpot || command == refresh)
        owner_.resetReportedMarks();

    if (fastPlay)
        owner_.clearTextIn(true);
    else if (command == first || command == last || command == gotoSpot)
        owner_.clearTextIn(false);
}

void PipelineListener::commandEnd(int command) {
    if (command == commandCode(PlayCommand::fillCells))
        filling_ = false;
    owner_.commandEnded(command);
}

void PipelineListener::noPicture(int channel) {
    if (owner_.cameraHasCell(channel))
        owner_.blankCell(channel);
}

bool PipelineListener::frame(const Frame& frame, bool isTarget, int verdict) {
    // A damaged frame is skipped with true, so it doesn't look like a stop.
    if (frame.indexBad || frame.dataBad)
        return true;
    if (frame.type == FrameType::AUDIO)
        return queueAudioFrame(frame, verdict);
    return queueVideoFrame(frame, isTarget, verdict);
}

bool PipelineListener::queueVideoFrame(const Frame& frame, bool isTarget, int verdict) {
    if (!owner_.cameraHasCell(frame.channel))
        return true;
    // Read once, so that every retry of this frame goes to the same queue.
    const bool fill = filling_;
    if (!pushWithRetry([&] {
            return fill ? owner_.pushFillFrame(frame, isTarget, verdict)
                        : owner_.pushVideoFrame(frame, isTarget, verdict);
        }))
        return false;
    std::this_thread::yield();
    return true;
}

bool PipelineListener::queueAudioFrame(const Frame& frame, int verdict) {
    // Sound needs all three: it is wanted, its camera has a cell, and the view shows a single
    // cell.
    if (!owner_.soundWanted() || !owner_.cameraHasCell(frame.audioChannel) || !owner_.singleCellView())
        return true;
    // Not pushWithRetry, because the view may leave the single cell while the queue is full, and
    // waiting on would then hold up the Player for sound that is no longer played.
    for (PipelineSink::Push answer;
         (answer = owner_.pushAudioFrame(frame, verdict)) != PipelineSink::Push::Taken;) {
        if (answer == PipelineSink::Push::Refused)
            return false;
        if (!owner_.singleCellView()) {
            // Sound plays only in a single cell: the queue is emptied and the frame dropped.
            owner_.clearAudioQueue();
            return true;
        }
        if (stopRequested())
            return false;
        std::this_thread::sleep_for(retryPeriod);
    }
    return true;
}

void PipelineListener::textIn(const TextInRecord& record) {
    // The result is dropped: a record refused or cut off by a stop is lost without notice to the
    // caller.
    pushWithRetry([&] { return owner_.pushTextIn(record); });
}

void PipelineListener::outOfScope(int type) {
    pushWithRetry([&] { return owner_.pushEndMarker(type); });
}

// Reports the owner's current item and keeps a copy in camera_ and spot_. Without one, the caller
// gets channel -1 and a default Spot.
void PipelineListener::rollbackPoint(int& channel, Spot& spot) {
    int camera = -1;
    Spot at;
    if (owner_.currentItem(camera, at)) {
        camera_ = std::uint8_t(camera);
        spot_ = at;
    } else {
        camera_ = 255;
        spot_ = Spot();
    }
    // 255 stands for no camera in the 8-bit value, so camera 3 comes back as 3 and 255 as -1.
    channel = camera_ == 255 ? -1 : int(camera_);
    spot = spot_;
}

} // namespace Vorel
