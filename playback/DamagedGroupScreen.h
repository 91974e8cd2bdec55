#pragma once
// The one rule by which damaged groups of pictures are left out, by the player and by the export alike:
// a damaged frame is never shown or copied, and the inter frames of its camera after it are refused up to
// the camera's next key frame of another group (a key frame of the damaged frame's own group shows, but
// does not lift the refusal: the group's damage lies after it). Sound frames never mark their camera.

#include "storage/records/Frame.h"

#include <array>
#include <cstdint>

namespace Vorel {

class DamagedGroupScreen {
public:
    enum class Verdict { take, damaged, refused };

    // The verdict on the next frame in walking order. damaged: the caller found damage of its own in it
    // (its index alone shows it cannot be read); the frame's own markers always count.
    Verdict check(const Frame& frame, bool damaged = false);
    void reset();
    // Whether a camera's inter frames are refused now.
    bool marked(unsigned channel) const { return channel < maxCameras && marked_[channel]; }

private:
    // Per camera, whether it is marked and the key id of its damaged group (a group may carry key id 0).
    std::array<std::uint32_t, maxCameras> keyId_{};
    std::array<bool, maxCameras> marked_{};
};

} // namespace Vorel
