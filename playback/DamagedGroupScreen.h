#pragma once
// The one rule by which damaged groups of pictures are left out, by the player and by the export alike:
// a damaged frame is never shown or copied, and the inter frames of its camera after it are refused up to
// the camera's next key frame of another group (a key frame of the damaged frame's own group shows, but
// does not lift the refusal: the group's damage lies after it). Sound frames never mark their camera.
// It also holds the rule for a lost key frame, as the player plays forwards: an inter frame shows only
// after its own group's key frame was taken for its camera; before a camera's first key frame taken (a
// recording that starts without one) none of its inter frames shows.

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

    // A key frame was taken (shown or copied): its camera's inter frames of its group may follow.
    void keyTaken(const Frame& key);
    // Whether an inter frame lacks its group's key frame: none taken for its camera yet, or the last one
    // taken is of another group. False for key and sound frames and for a channel out of range.
    bool keyMissing(const Frame& frame) const;
    // check, then the lost-key-frame rule on what it takes (a key frame taken counts as taken): the
    // verdict of a walk that delivers every frame it takes, as the export's copy does.
    Verdict checkWithKey(const Frame& frame, bool damaged = false);

    // A camera's first inter frame in play is rebuilt from its group's key frame, found by walking back
    // over the frames before it (their data not read): one step of that walk. skip: sound, not counted;
    // other: another camera's picture; found: the group's key frame; missing: a picture of the camera of
    // another group, or an entry that did not read carrying its header, ends the walk without one.
    enum class KeyWalk { skip, other, found, missing };
    static KeyWalk keyWalkStep(const Frame& frame, unsigned channel, std::uint32_t keyId);
    // Pictures the walk back passes before it gives up.
    static constexpr int maxKeyWalk = 139560;

private:
    // Per camera, whether it is marked and the key id of its damaged group (a group may carry key id 0).
    std::array<std::uint32_t, maxCameras> keyId_{};
    std::array<bool, maxCameras> marked_{};
    // Per camera the key id of the last key frame taken, and whether one was.
    std::array<std::uint32_t, maxCameras> takenKeyId_{};
    std::array<bool, maxCameras> keyed_{};
};

} // namespace Vorel
