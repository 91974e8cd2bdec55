#include "foundation/Trace.h"
#include "playback/Player.h"

namespace Vorel {

void Player::runCommand(int cmd) {
    switch (cmd) {
    default:
        Trace::print("Player::searchFunc() : Unknown command = %d\n", cmd);
        break;
    }
}

} // namespace Vorel
