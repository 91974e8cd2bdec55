#pragma once
// A PlayerListener that takes every report and does nothing with it: frames are taken, a rollback finds
// no frame on screen. Listeners that care about a few reports derive from it and override those.

#include "foundation/Spot.h"
#include "playback/PlayerListener.h"

namespace Vorel {

class NullPlayerListener : public PlayerListener {
public:
    void commandBegin(int) override {}
    void commandEnd(int) override {}
    void playState(int) override {}
    void makeFrameProgress(int, int) override {}
    bool frame(const Frame&, bool, int) override { return true; }
    void textIn(const TextInRecord&) override {}
    void eventLog(const EventLogRecord&) override {}
    void notFound(const Spot&, int) override {}
    void outOfScope(int) override {}
    void rollbackPoint(int& channel, Spot& spot) override {
        channel = -1;
        spot = Spot();
    }
    void playerStatus(std::uint32_t) override {}
    void error(const Exception&) override {}
};

} // namespace Vorel
