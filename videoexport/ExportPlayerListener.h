#pragma once
// The export Player's listener: it hands the played frames to the engine. Kept apart and small so that
// it can move onto the pipeline's shared listener form once that exists; what is the export's own is the
// sink (SaveVideoMain) and these rules:
// - go to first ends: play forward with sound (2); frames count only while that play runs;
// - a frame marked bad (entry or data) is passed over;
// - audio goes to pushAudio only with audio chosen; everything else to pushFrame;
// - nothing found: the owner is told (it stops and deletes the file); leaving the scope: the end marker.
// Calls arrive on the Player's worker thread.

#include "foundation/Spot.h"
#include "playback/PlayerListener.h"

#include <atomic>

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

class ExportPlayerListener : public PlayerListener {
public:
    ExportPlayerListener(SaveVideoMain& engine, ExportListenerOwner& owner)
        : engine_(engine), owner_(owner) {}

    void setPlayer(Player* player) { player_.store(player); }
    void setIncludeAudio(bool on) { includeAudio_.store(on); }
    int currentCommand() const { return currentCommand_.load(); }

    void commandBegin(int command) override { currentCommand_.store(command); }
    void commandEnd(int command) override;
    void playState(int) override {}
    void makeFrameProgress(int, int) override {}
    bool frame(const Frame& frame, bool isTarget, int verdict) override;
    void textIn(const TextInRecord&) override {}
    void eventLog(const EventLogRecord&) override {}
    void notFound(const Spot&, int) override { owner_.nothingToPlay(); }
    void outOfScope(int type) override;
    void rollbackPoint(int& channel, Spot& spot) override;
    void playerStatus(std::uint32_t) override {}
    void error(const Exception&) override {}

private:
    SaveVideoMain& engine_;
    ExportListenerOwner& owner_;
    std::atomic<Player*> player_{nullptr};
    std::atomic<int> currentCommand_{-1};
    std::atomic<bool> includeAudio_{false};
    int rollbackChannel_ = -1;
};

} // namespace Vorel::savevideo
