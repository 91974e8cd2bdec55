#pragma once

#include "media/audio/ADPCM.h"
#include "media/audio/AudioFormat.h"
#include "media/audio/G723Codec.h"
#include "media/audio/V5G711.h"
#include "media/audio/V5G726.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vorel {

// The decoder's copy of an audio format.
struct AudioCodecFormat {
    std::int16_t codecType = 0;
    std::uint16_t sampleRate = 0;
    std::int16_t channels = 0;
    std::uint16_t pcmSamplesPerFrame = 0; // PCM bytes per frame / bytes per sample
    std::uint32_t codedBitRate = 0;       // sample rate x bits per code
    std::uint8_t pcmBitsPerSample = 0;
    std::uint8_t codeOrder = 0; // type 4: 1 = high nibble first
    std::uint32_t pcmBytesPerFrame = 0;
    std::uint32_t bitsPerCode = 0;
    std::uint32_t samplesPerFrame = 0;
    std::uint8_t imaByteOrder = 1;
};

// Turns one audio frame's payload into 16-bit little-endian PCM by codec type:
//   1 own ADPCM (fixed point), 3 G.726 at 24 kbit/s with bits carried between frames, 4 G.726 at 2..5 bits,
//   5 G.711 mu-law, 6 G.711 A-law, 7 IMA ADPCM with a 16-byte header, 8 IMA ADPCM with a 64-byte header,
//   9 own ADPCM (floating point).
// The output never exceeds the format's PCM bytes per frame; what a frame does not fill is silence.
// Never throws.
class AudioDecoder {
public:
    static constexpr int kImaHeader16 = 16;
    static constexpr int kImaHeader64 = 64;

    AudioDecoder() = default;
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Codec type 0, byte-order flag 1, the G.726 state released.
    void reset();
    // Resets, keeps the format and prepares the codec of its type. Gives true.
    bool open(const AudioCodecFormat& format);
    bool openFromFormat(const common::AudioFormat& format);

    // Decodes the payload into pcmOut, which holds the format's PCM bytes per frame. False, with nothing
    // written, without a format (codec type or sample rate 0), for an unknown codec type and for a frame
    // the codec cannot read (shorter than its header, an IMA step index above 88, bad code size).
    bool decode(std::size_t length, std::uint8_t* pcmOut, const std::uint8_t* payload);

    const AudioCodecFormat& format() const { return format_; }
    // Samples the last successful decode produced (before any were cut to the buffer).
    std::size_t lastSampleCount() const { return lastSamples_; }

private:
    bool decodeIma16(const std::uint8_t* payload, std::size_t length);
    bool decodeIma64(const std::uint8_t* payload, std::size_t length);

    AudioCodecFormat format_;
    std::uint8_t imaByteOrder_ = 1;
    ADPCM adpcm_;
    G723Codec g723_;
    V5G711 g711_;
    V5G726 g726_;
    std::vector<std::int16_t> scratch_;
    std::size_t lastSamples_ = 0;
};

} // namespace Vorel
