/*
 * Extracts sound for comparison with outside decoders. One function walks a clip image with a
 * frame tracker and joins the payloads behind the recorder headers; the other loads decoded
 * samples from a file.
 */
#include "testkit/playback/ClipSound.h"

#include "media/frame/RecorderFrameHeader.h"
#include "storage/reelcast/ClipImage.h"
#include "testkit/playback/AcceptAllFrames.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace Vorel::testkit {

std::string cameraSound(const std::string& image, int camera, std::vector<std::uint32_t>* ticks) {
    ClipImage clip;
    if (clip.open(image) != ClipOpened)
        return {};
    std::string raw;
    std::vector<std::uint8_t> buffer(0x80000);
    FrameTracker tracker;
    tracker.attach(&clip.group(), true);
    // The tracker needs its buffer before open, since the walk starts there.
    tracker.setBuffer(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    {
        // The inner scope destroys the filter before the tracker it was built on is detached.
        AcceptAllFrames all(tracker);
        for (const Frame* f = tracker.open(true); f; f = tracker.next()) {
            // The order of the tests matters: channel and kind are checked first, then the data is
            // loaded, and only then is the header parsed from it.
            codec::RecorderFrameHeader h;
            if (!f->isAudio() || f->audioChannel != camera || !tracker.dataLoaded() ||
                h.read(f->data, f->size) != codec::RecorderFrameHeader::Result::Valid)
                continue;
            raw.append(reinterpret_cast<const char*>(f->data) + h.payloadOffset(),
                       f->size - h.payloadOffset());
            if (ticks)
                ticks->push_back(f->time.tick);
        }
    }
    tracker.detach();
    return raw;
}

std::vector<std::int16_t> readS16(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<std::int16_t> out(bytes.size() / 2);
    if (!out.empty())
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

} // namespace Vorel::testkit
