#include "tools/make-sample/SampleExpectedPlay.h"

#include "storage/records/BankType.h"
#include "tools/make-sample/SampleOptions.h"
#include "tools/make-sample/SampleRecording.h"

#include <array>

namespace Vorel::sample {

// The first frame shown is the first sound key frame; play goes on from there. A broken entry is read
// with the header of the entry before it, marked bad: it is passed over and, when that header is a
// camera's picture, the camera's inter frames after it are refused until a key frame of another key id.
// An inter frame whose key frame was not delivered is refused too.
std::vector<ManifestEntry> expectedForwardPlay(const SampleOptions& o,
                                               const std::vector<SampleFrame>& frames) {
    std::array<bool, maxCameras> badMarked{};
    std::array<uint32_t, maxCameras> badKeyId{};
    std::array<int64_t, maxCameras> lastKeyId;
    lastKeyId.fill(-1);
    bool started = false;
    std::vector<ManifestEntry> out;
    for (size_t i = 0; i < frames.size(); ++i) {
        const SampleFrame& p = frames[i];
        const unsigned cam = p.frame.channel;
        if (long(i) == o.breakIndex) {
            const Frame* carrier = i > 0 ? &frames[i - 1].frame : nullptr;
            if (carrier && !carrier->isAudio() && carrier->channel < maxCameras &&
                !badMarked[carrier->channel]) {
                badMarked[carrier->channel] = true;
                badKeyId[carrier->channel] = carrier->keyId;
            }
            continue;
        }
        if (!p.frame.isAudio() && badMarked[cam]) {
            if (p.frame.type == FrameType::INTER)
                continue;
            if (p.frame.keyId != badKeyId[cam]) {
                badMarked[cam] = false;
                badKeyId[cam] = 0;
            }
        }
        if (!started && p.frame.type != FrameType::KEY)
            continue;
        started = true;
        if (p.frame.type == FrameType::KEY)
            lastKeyId[cam] = p.frame.keyId;
        else if (p.frame.type == FrameType::INTER && lastKeyId[cam] != int64_t(p.frame.keyId))
            continue;
        out.push_back(manifestEntry(p.frame, p.data.data(), p.data.size(), long(i) == o.flipFrame ? 2 : 1));
    }
    return out;
}

} // namespace Vorel::sample
