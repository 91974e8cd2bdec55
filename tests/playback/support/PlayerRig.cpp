/*
 * Each run or fill clears the listener, makes one request, drives the runner until nothing is
 * pending and returns the trace, so a trace holds only that request's reports.
 */
#include "support/PlayerRig.h"

namespace Vorel::playtest {

PlayerRig::PlayerRig(StorageGroup& group, bool acknowledgeEnd) : runner(&group), buffer(1 << 20) {
    player.setListener(&listener);
    initialised = player.init(&runner, buffer.data(), uint32_t(buffer.size()), false);
    // This hook captures the rig, so the destructor removes it before cleanup. It reads hook_ at
    // each report, so a setHook call counts from the next one.
    listener.setHook([this, acknowledgeEnd](const PlayerCall& c) {
        if (acknowledgeEnd && c.kind == PlayerCall::Scope &&
            (c.value == PlayerListener::BEGIN_PLAYED || c.value == PlayerListener::END_PLAYED))
            player.notifyEndOfPlay();
        if (hook_)
            hook_(c);
    });
    listener.clear();
}

PlayerRig::~PlayerRig() {
    listener.setHook(nullptr);
    player.cleanup();
}

std::string PlayerRig::run(int cmd, const Spot& spot, int precision, bool forward, const std::string& kinds) {
    listener.clear();
    player.command(static_cast<PlayCommand>(cmd), spot, precision, forward);
    runner.runAll();
    return listener.trace(kinds);
}

std::string PlayerRig::fill(const std::vector<Spot>& stretchBegins, bool withShown) {
    listener.clear();
    player.fillCells(stretchBegins, withShown);
    runner.runAll();
    return listener.trace();
}

} // namespace Vorel::playtest
