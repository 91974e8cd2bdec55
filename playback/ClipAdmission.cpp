#include "playback/ClipAdmission.h"

#include "playback/Player.h"

namespace Vorel {

ClipAdmission admitClip(ClipOpener& opener, Player& player, AgentRunner* runner, void* buffer,
                        std::uint32_t size) {
    ClipAdmission a;
    if (!player.init(runner, buffer, size, true)) {
        // At the start the Player's channel mask still holds every camera: zero means none was found.
        a.refusal = player.playMask() != 0 ? ClipOpener::msgNoRecordedData : ClipOpener::msgNoChannel;
        a.reason = opener.noFramesReason();
        return a;
    }
    // Frames that are all damaged give nothing to play: the same refusal, rather than an empty grid.
    if (!ClipOpener::hasReadableFrame(opener.group())) {
        a.refusal = ClipOpener::msgNoRecordedData;
        a.reason = opener.noFramesReason();
    } else if (a.cameraMask = ClipOpener::collectChannels(opener.group()); a.cameraMask == 0) {
        a.refusal = ClipOpener::msgNoChannel;
        a.reason = "the image's clip records name no camera";
    }
    if (a.refusal != 0)
        player.cleanup();
    return a;
}

} // namespace Vorel
