#pragma once
// A Player over a test recording on the inline worker, with a recording listener: each run() posts one
// command, runs it to its end on the test thread and returns the trace of what the Player reported. The
// end-of-play hold is acknowledged from the listener, as the display side does once it has shown the
// last frame.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/InlineRunner.h"
#include "foundation/Spot.h"
#include "playback/Player.h"
#include "support/RecordingListener.h"
#include "testkit/playback/PlaybackImage.h"

namespace Vorel::playtest {

class PlayerRig {
public:
    explicit PlayerRig(StorageGroup& group, bool acknowledgeEnd = true);
    ~PlayerRig();

    // Posts the command, runs it and returns the trace of its reports (only of the kinds given).
    std::string run(int cmd, const Spot& spot = Spot(), int precision = 0, bool forward = true,
                    const std::string& kinds = "");
    std::string gotoSpot(const Spot& spot, int precision, bool forward = true,
                         const std::string& kinds = "") {
        return run(Player::cmdGoto, spot, precision, forward, kinds);
    }

    // Fills the cells after the shown frame (Player::fillCells) and returns the trace.
    std::string fill(const std::vector<Spot>& stretchBegins, bool withShown);

    // Runs after each report, after the rig's own end-of-play acknowledgement (null: none).
    void setHook(std::function<void(const PlayerCall&)> hook) { hook_ = std::move(hook); }

    InlineRunner runner;
    RecordingListener listener;
    std::vector<uint8_t> buffer;
    Player player;
    bool initialised = false;

private:
    std::function<void(const PlayerCall&)> hook_;
};

} // namespace Vorel::playtest
