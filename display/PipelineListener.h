#pragma once
// The Player's listener on the display side: it turns the Player's reports, on the "Search" thread, into
// work for a playback pipeline through its sink. Frames go into the pipeline's bounded queues, retried
// every 10 ms while a queue is full, but only until the Player is asked to stop: a stop never waits behind
// a full queue, and a pipeline that takes no more gives the frame up the same way. The main window's Player
// reports here with a PlayClipSink (the pipeline on screen); a Player that plays into another picture path
// gives the same listener its own sink.

#include "foundation/Spot.h"
#include "playback/PlayerListener.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Vorel {

class SearchAgent;

// What the listener needs of its pipeline. Called on the "Search" thread: every operation is one the
// pipeline makes safe across threads (its queues and locked operations); what the window shows of it goes
// to the window as posted values.
class PipelineSink {
public:
    // The pipeline's answer to a push: Refused when it takes no more frames (it ended): the frame is given
    // up as on a stop.
    enum class Push { Taken, Full, Refused };
    virtual ~PipelineSink() = default;

    virtual Push pushVideoFrame(const Frame& frame, bool isTarget, int verdict) = 0;
    // A frame of the cells' fill after a jump: decoded like any other; a target is drawn in its cell
    // without moving the shown time or the picture on screen.
    virtual Push pushFillFrame(const Frame& frame, bool isTarget, int verdict) {
        return pushVideoFrame(frame, isTarget, verdict);
    }
    // The fill found no picture of the camera before the position: its cell goes black with its title.
    virtual void blankCell(int camera) { (void)camera; }
    virtual Push pushAudioFrame(const Frame& frame, int verdict) = 0;
    // Items without picture (camera 255) in the video queue: a text-in record with its text, and the end
    // marker that the pipeline answers with the end of the clip.
    virtual Push pushTextIn(const TextInRecord& record) = 0;
    virtual Push pushEndMarker(int scopeEdge) = 0;
    virtual void clearAudioQueue() = 0;

    virtual bool cameraHasCell(int camera) const = 0;
    virtual bool singleCellView() const = 0;
    // Sound is available on this machine and enabled by the user.
    virtual bool soundWanted() const = 0;

    // The sound output stops when it plays.
    virtual void stopSound() = 0;
    // The Text-In window starts again at the new position: what it was sent is forgotten, with clearWindow
    // its lines go; the camera it shows stays.
    virtual void restartTextInWindow(bool clearWindow) = 0;
    // The pipeline drops what it holds; with redraw the cells' frames and titles are drawn anew over the
    // pictures they keep.
    virtual void flushPipeline(bool redraw) = 0;
    virtual void resetReportedMarks() = 0;
    // The text-in store is emptied; with clearCells the cells' text areas too.
    virtual void clearTextIn(bool clearCells) = 0;
    // The pipeline's current item (the picture on screen); false when there is none.
    virtual bool currentItem(int& camera, Spot& spot) const = 0;
    // The Player's play state (its play command, 0 when none plays).
    virtual void setPlaying(int command) = 0;
    // A command begins (before anything else is done for it).
    virtual void commandBegan(int command) { (void)command; }
    // A command ended (after its last other report).
    virtual void commandEnded(int command) { (void)command; }
    // The Player found no frame at the requested position.
    virtual void positionNotFound() {}
};

class PipelineListener : public PlayerListener {
public:
    static constexpr std::chrono::milliseconds retryPeriod{10};

    explicit PipelineListener(PipelineSink& owner) : owner_(owner) {}

    // The Player whose stop request ends a wait for room.
    void setPlayer(const SearchAgent* player) { player_.store(player); }

    void commandBegin(int command) override;
    void commandEnd(int command) override;
    void playState(int command) override { owner_.setPlaying(command); }
    void makeFrameProgress(int, int) override {}
    bool frame(const Frame& frame, bool isTarget, int verdict) override;
    void textIn(const TextInRecord& record) override;
    void eventLog(const EventLogRecord&) override {}
    void notFound(const Spot&, int) override { owner_.positionNotFound(); }
    void outOfScope(int type) override;
    void rollbackPoint(int& channel, Spot& spot) override;
    void playerStatus(std::uint32_t) override {}
    void error(const Exception&) override {}
    void noPicture(int channel) override;

    // The last rollback point handed to the Player.
    int rollbackCamera() const { return camera_; }
    const Spot& rollbackSpot() const { return spot_; }

private:
    bool stopRequested() const;
    template <class Push>
    bool pushWithRetry(Push push);
    bool queueVideoFrame(const Frame& frame, bool isTarget, int verdict);
    bool queueAudioFrame(const Frame& frame, int verdict);

    PipelineSink& owner_;
    std::atomic<const SearchAgent*> player_{nullptr};
    // While the cells' fill runs (its frames go to pushFillFrame); the "Search" thread's own.
    bool filling_ = false;
    std::uint8_t camera_ = 255;
    Spot spot_;
};

} // namespace Vorel
