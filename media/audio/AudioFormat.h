#pragma once

#include <cstdint>

namespace Vorel::common {

// A PCM wave format record (18 bytes on the wire): what the sound output and the AVI audio stream are
// opened with.
struct WaveFormat {
    static constexpr std::uint16_t kPcm = 1;

    std::uint16_t formatTag = kPcm;
    std::uint16_t channels = 1;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0; // block align x samples per second
    std::uint16_t blockAlign = 0;     // bits per sample / 8 x channels
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;

    bool operator==(const WaveFormat&) const = default;
};

// A recorder audio format in full: the PCM it decodes to and how its frames are coded.
struct AudioFormat {
    WaveFormat wave;
    std::int32_t codecType = 0;            // 1..9 (see AudioDecoder), 0 none
    std::uint32_t pcmBytesPerFrame = 0;    // decoded PCM of one frame (the sound manager's buffer)
    std::uint32_t outputBytesPerFrame = 0; // handed to the sound output per frame; its block size
    std::uint32_t framesPerSecond = 0;     // average bytes per second / PCM bytes per frame
    float msPerByte = 0.0f;                // 1000 / average bytes per second
    std::uint32_t samplesPerFrame = 0;     // codes to decode per frame (own ADPCM, G.711, G.726)
    std::uint32_t bitsPerCode = 0;
    std::uint8_t codeOrder = 0; // G.726: 1 = high nibble first
    std::uint8_t byteOrder = 1; // IMA with the 16-byte header: 1 = each 4-byte group reversed
};

} // namespace Vorel::common
