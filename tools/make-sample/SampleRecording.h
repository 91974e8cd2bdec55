#pragma once
// What a sample records: every camera's coded pictures and sound as frames in forward merge order, one
// "Recording started" event at the start of each generation and one text-in line on camera 1 each second.
// The same records feed both passes of the image writer (measuring, then writing).

#include "tools/make-sample/SampleOptions.h"

#include "storage/records/Frame.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vorel::clipextractor {
class ReelcastTargetWriter;
}

namespace Vorel::sample {

// One frame to store: its header fields and its data (frame.data points into data).
struct SampleFrame {
    Frame frame;
    std::vector<uint8_t> data;
};

class SampleRecording {
public:
    explicit SampleRecording(const SampleOptions& options) : options_(options) {}
    SampleRecording(const SampleRecording&) = delete;
    SampleRecording& operator=(const SampleRecording&) = delete;

    // Encodes every camera. False with error() set when an encoder failed.
    bool encode();
    // Hands every record to the writer in time order. False with error() set at the first refusal.
    bool feed(clipextractor::ReelcastTargetWriter& writer);

    // Frames in forward merge order: by spot, equal spots by camera, each camera's picture before its
    // sound. Damage applied to the copy is applied here too, so the data stays what the image holds.
    std::vector<SampleFrame>& frames() { return frames_; }
    const std::vector<SampleFrame>& frames() const { return frames_; }
    const std::string& error() const { return error_; }

    // The spot of a camera's frame n (counted from 0 at the recording's rate) of a generation.
    Spot spotOf(int generation, int n, int camera = 0) const;
    // The spot of a camera's sound frame n of a generation when sound frames run on their own clock.
    Spot soundSpotOf(int generation, int n, int camera = 0) const;
    // Ticks of the field clock in one second of the sample's picture height.
    int ticksPerSecond() const;

private:
    bool fail(std::string text);
    // The spot of a generation's field-clock tick, with the recording's pause applied.
    Spot spotAtTick(int generation, int64_t tick) const;
    int64_t spreadOffset(int camera) const;
    bool addSound(SampleAudioEncoder& audio, int cam, int counter, const Spot& when);

    SampleOptions options_;
    std::vector<SampleFrame> frames_;
    std::string error_;
};

} // namespace Vorel::sample
