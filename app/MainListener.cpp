/*
 * Passes video, audio, text and end markers from playback into the owner's queues, and puts the
 * owner's sound, text and pipeline in order when a command begins. A full queue holds the calling
 * thread until the owner makes room or the player is asked to stop. frame() sorts by type and
 * gives false just for such a stop, so a frame skipped on purpose still counts as handled.
 */
#include "app/MainListener.h"

#include "foundation/SearchAgent.h"
#include "playback/Player.h"
#include "storage/records/Frame.h"

#include <thread>

namespace Vorel {

// The pointer is loaded once, so the null test and the call see the same player. With no player
// set the answer is false, and a retry loop goes on waiting for room.
bool MainListener::stopRequested() const {
    const SearchAgent* player = player_.load();
    return player != nullptr && player->isStopRequested();
}

// Retries a full queue every 10 ms; false when the Player was asked to stop meanwhile.
template <class PushFn>
bool MainListener::pushWithRetry(PushFn push) {
    while (push() == MainListenerOwner::Push::Full) {
        if (stopRequested())
            return false;
        std::this_thread::sleep_for(retryPeriod);
    }
    return true;
}

// The four groups are decided independently. A cmdGoto, for example, leaves the sound running but
// resets the text camera with true, flushes with false, resets the marks and clears the text with
// false.
void MainListener::commandBegin(int command) {
    const bool fastPlay = command == 3 || command == -3;
    if (fastPlay || command == Player::cmdFirst || command == Player::cmdLast)
        owner_.stopSound();
    if (fastPlay || command == Player::cmdFirst || command == Player::cmdGoto)
        owner_.resetTextInCamera(true);
    else if (command == Player::cmdLast)
        owner_.resetTextInCamera(false);

    if (isPlayCommand(command) || command == Player::rollbackCode || command == Player::cmdGoto)
        owner_.flushPipeline(false);
    else if (command == Player::cmdFirst || command == Player::cmdLast || command == Player::cmdRefresh)
        owner_.flushPipeline(true);

    if (command == Player::cmdFirst || command == Player::cmdLast || command == Player::cmdGoto ||
        command == Player::cmdRefresh)
        owner_.resetReportedMarks();

    if (fastPlay)
        owner_.clearTextIn(true);
    else if (command == Player::cmdFirst || command == Player::cmdLast || command == Player::cmdGoto)
        owner_.clearTextIn(false);
}

bool MainListener::frame(const Frame& frame, bool isTarget, int verdict) {
    if (frame.indexBad || frame.dataBad)
        return true;
    if (frame.type == FrameType::AUDIO)
        return queueAudioFrame(frame, verdict);
    return queueVideoFrame(frame, isTarget, verdict);
}

bool MainListener::queueVideoFrame(const Frame& frame, bool isTarget, int verdict) {
    if (!owner_.cameraHasCell(frame.channel))
        return true;
    if (!pushWithRetry([&] { return owner_.pushVideoFrame(frame, isTarget, verdict); }))
        return false;
    std::this_thread::yield();
    return true;
}

bool MainListener::queueAudioFrame(const Frame& frame, int verdict) {
    if (!owner_.soundWanted() || !owner_.cameraHasCell(frame.audioChannel) || !owner_.singleCellView())
        return true;
    // Has its own loop because the view can change during the wait: pushWithRetry would not notice
    // and would go on waiting for room.
    while (owner_.pushAudioFrame(frame, verdict) == MainListenerOwner::Push::Full) {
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

// The result is dropped: after a stop request the record is not queued and the caller is not told.
void MainListener::textIn(const TextInRecord& record) {
    pushWithRetry([&] { return owner_.pushTextIn(record); });
}

void MainListener::outOfScope(int type) {
    pushWithRetry([&] { return owner_.pushEndMarker(type); });
}

// In camera_ 255 means no current item, which the caller receives as -1 together with a default
// Spot.
void MainListener::rollbackPoint(int& channel, Spot& spot) {
    int camera = -1;
    Spot at;
    if (owner_.currentItem(camera, at)) {
        camera_ = std::uint8_t(camera);
        spot_ = at;
    } else {
        camera_ = 255;
        spot_ = Spot();
    }
    channel = camera_ == 255 ? -1 : int(camera_);
    spot = spot_;
}

} // namespace Vorel
