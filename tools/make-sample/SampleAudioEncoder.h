#pragma once
// One camera's sound: a tone per camera (or noise that never repeats) coded with libavcodec's G.711 or
// G.726 encoders, one frame of samples per video picture.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vorel::sample {

enum class AudioCodec { None, Ulaw, Alaw, G726 };

// Parses "none", "ulaw", "alaw" or "g726".
bool parseAudioCodec(const std::string& name, AudioCodec& codec);

class SampleAudioEncoder {
public:
    static constexpr int sampleRate = 8000;

    SampleAudioEncoder(AudioCodec codec, int camera, int samplesPerFrame, bool noise = false);
    ~SampleAudioEncoder();
    SampleAudioEncoder(const SampleAudioEncoder&) = delete;
    SampleAudioEncoder& operator=(const SampleAudioEncoder&) = delete;

    bool isOpen() const;
    // The coded bytes of frame n (samplesPerFrame samples).
    bool encode(int n, std::vector<uint8_t>& out);
    // The 15-byte descriptor the recorder header carries: codec type, rate, channels, samples per frame,
    // coded bit rate, PCM bits, flag.
    std::vector<uint8_t> descriptor() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Vorel::sample
