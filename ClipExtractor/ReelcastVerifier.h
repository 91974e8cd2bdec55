#pragma once
// The check after a copy, before the new file takes the target's place: the file is opened as the player
// opens a Reelcast, its password record compared with the one given, and its records listed by the
// player's own walkers and rules (the frame tracker with the damaged-group and lost-key-frame rules of
// playback/DamagedGroupScreen, the text-in and clip walkers); that listing
// must be what the copy wrote. Frames are compared by stream (a camera's pictures, an audio channel's
// sound): how many, the first and the last Spot. No frame data is read, only each frame's record header,
// so the check costs little beside the copy (what it reads was just written and is mostly cached).

#include "foundation/Spot.h"
#include "storage/records/Frame.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace Vorel {
struct PasswordRecord;
}

namespace Vorel::clipextractor {

// What a copy wrote, or what a reading of the new file found, in the terms the two are compared by.
struct CopyTally {
    struct Stream {
        uint32_t frames = 0;
        Spot first;
        Spot last;
        bool operator==(const Stream&) const = default;
    };
    // Pictures by camera channel (0-31), then sound by audio channel (32-63).
    std::array<Stream, 2 * maxCameras> streams{};
    uint32_t textIns = 0;
    uint32_t clips = 0;

    void addFrame(const Frame& frame);
    void clear() { *this = CopyTally(); }
    uint64_t frames() const;
};

// What differs between what was copied and what was read back, in plain words; empty when nothing does.
std::string tallyDifference(const CopyTally& copied, const CopyTally& read);

// Reads the file at path as described above. Empty when it holds what was copied; otherwise what differs
// (it does not open, its password is not the one given, or the listing differs). keepGoing is asked at
// every record: false ends the reading early, which then tells nothing ("").
std::string verifyCopy(const std::string& path, const PasswordRecord& password, const CopyTally& copied,
                       const std::function<bool()>& keepGoing);

} // namespace Vorel::clipextractor
