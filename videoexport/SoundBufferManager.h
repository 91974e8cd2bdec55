#pragma once
// The export's audio frames, kept by clock generation and calendar second until the writer writes that
// second. Filled on the Player's thread, emptied on the writer thread, both under one lock.

#include "videoexport/CameraBuffer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace Vorel::savevideo {

class SoundBufferManager {
public:
    // Cleared, then enabled.
    void reset();
    // Disabled; every bucket deleted.
    void clear();
    bool enabled() const;
    // Appends the frame to the bucket of its generation and second (only while enabled; camera below 32).
    bool add(const Frame& frame, int camera, int verdict);
    // Drops the buckets of older generations and the generation's buckets of earlier seconds, then hands
    // over the bucket of that second (none
    // when there is none or the manager is disabled).
    std::unique_ptr<CameraBuffer> takeSecond(std::int64_t second, std::uint32_t generation);
    // The frames that takeSecond dropped since the last call, never written; 0 afterwards.
    std::size_t takeDropped();
    // Frames held in the buckets, over all generations.
    std::size_t frameCount() const;
    // Buckets held, over all generations.
    std::size_t bucketCount() const;

    // The second a frame's time falls in: its calendar fields as seconds, as the recorder showed them.
    static std::int64_t secondOf(const Frame& frame);

private:
    mutable std::mutex lock_;
    std::map<std::uint32_t, std::map<std::int64_t, std::unique_ptr<CameraBuffer>>> buckets_;
    bool enabled_ = false;
    std::size_t dropped_ = 0;
};

} // namespace Vorel::savevideo
