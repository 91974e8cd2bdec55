#pragma once
// What the player's window asks of a clip it opened before it plays it, in its order: the Player starts on
// it, a frame reads whole, and its clip records name a camera (the window's camera mask). The window and
// every tool that must refuse what the window refuses ask it here.

#include "playback/ClipOpener.h"

#include <cstdint>
#include <string>

namespace Vorel {

class AgentRunner;
class Player;

struct ClipAdmission {
    int refusal = 0;              // 0: admitted; otherwise the message id the window shows
    std::string reason;           // why, in plain words (the detail beneath the message)
    std::uint32_t cameraMask = 0; // the cameras the clip records name
};

// Starts player on the opened clip (runner's group, buffer of size bytes) and asks the rest. Refused, the
// Player is let go again ("No recorded data." where the Player or every frame gives nothing, "No channel
// information." where no camera is named); admitted, it stays started, its channels not yet set.
ClipAdmission admitClip(ClipOpener& opener, Player& player, AgentRunner* runner, void* buffer,
                        std::uint32_t size);

} // namespace Vorel
