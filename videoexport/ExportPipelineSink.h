#pragma once
// The export's pipeline as the Player listener's sink (display/PipelineListener): the export's Player
// reports to the same listener as the window's, and this sink hands what it plays to the engine
// (SaveVideoMain). Each video frame's recorder header is read once here (codec::FrameFacts) and the
// queued item carries those facts to the composer. What is the export's own:
// - go to first ends: play forward with sound (2); frames count while that play runs, and the picture
//   go-to-first shows (with what rebuilds it) is its camera's first; the play's repeat of it is passed over;
// - audio goes to the engine only with audio chosen; text-in has no place in the picture;
// - nothing found: the owner is told (it stops and deletes the file); leaving the scope: the end marker;
// - a stopped engine refuses: the listener gives the frame up, as on a stop request.
// The listener's rules hold as for the window: marked frames are passed over, a full queue is retried
// every 10 ms until the Player is asked to stop. Calls arrive on the Player's worker thread.

#include "display/PipelineListener.h"
#include "media/frame/FrameFacts.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace Vorel {
class Player;
}

namespace Vorel::savevideo {

class SaveVideoMain;

class ExportListenerOwner {
public:
    virtual ~ExportListenerOwner() = default;
    // The Player found nothing to play (posted to the dialog as stop 2).
    virtual void nothingToPlay() = 0;
};

class ExportPipelineSink final : public PipelineSink {
public:
    ExportPipelineSink(SaveVideoMain& engine, ExportListenerOwner& owner) : engine_(engine), owner_(owner) {}

    // The Player that go-to-first's end sets playing.
    void setPlayer(Player* player) { player_.store(player); }
    void setIncludeAudio(bool on) { includeAudio_.store(on); }
    int currentCommand() const { return currentCommand_.load(); }

    Push pushVideoFrame(const Frame& frame, bool isTarget, int verdict) override;
    Push pushAudioFrame(const Frame& frame, int verdict) override;
    Push pushTextIn(const TextInRecord&) override { return Push::Taken; }
    Push pushEndMarker(int scopeEdge) override;
    void clearAudioQueue() override {}

    // Cameras outside the export's selection are the engine's to pass over.
    bool cameraHasCell(int camera) const override { return camera >= 0 && camera < 32; }
    bool singleCellView() const override { return true; }
    bool soundWanted() const override { return includeAudio_.load(); }

    void stopSound() override {}
    void restartTextInWindow(bool) override {}
    void flushPipeline(bool) override {}
    void resetReportedMarks() override {}
    void clearTextIn(bool) override {}
    // The export shows no picture of its own to roll back to.
    bool currentItem(int&, Spot&) const override { return false; }
    void setPlaying(int) override {}
    void commandBegan(int command) override;
    void commandEnded(int command) override;
    void positionNotFound() override { owner_.nothingToPlay(); }

private:
    bool playing() const;

    SaveVideoMain& engine_;
    ExportListenerOwner& owner_;
    std::atomic<Player*> player_{nullptr};
    std::atomic<int> currentCommand_{-1};
    std::atomic<bool> includeAudio_{false};
    // The facts of a frame the queue had no room for, kept for the listener's next offer of it (the
    // Player's thread only).
    struct Pending {
        codec::FrameFacts facts;
        const std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        std::uint8_t channel = 0;
        Spot time;
        bool valid = false;
    } pending_;
    // The cameras whose picture go-to-first handed over and whose play has not yet passed it, and that
    // picture's Spot (the Player's thread only).
    std::uint32_t shownAtFirst_ = 0;
    std::array<Spot, 32> firstShown_{};
};

} // namespace Vorel::savevideo
