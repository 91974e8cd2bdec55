#pragma once

#include "media/audio/AudioDecoder.h"
#include "media/audio/AudioFormat.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace Vorel {
struct Frame;
}

namespace Vorel::common {

// The audio descriptor that frames with a version-0x200 or YAUD recorder header carry at the header's
// length (audio format code 66).
struct AudioDescriptor {
    static constexpr std::size_t kSize = 15;

    std::int16_t codecType = 0;
    std::uint16_t samplesPerSec = 0;
    std::uint16_t channels = 0;
    std::uint16_t samplesPerFrame = 0;
    std::uint32_t codedBitRate = 0; // bits per second
    std::uint16_t bitsPerSample = 0;
    std::uint8_t flag = 0;

    bool operator==(const AudioDescriptor&) const = default;

    // Reads the descriptor of a frame's data; nothing when the data has no such header or is too short.
    static std::optional<AudioDescriptor> read(const std::uint8_t* data, std::size_t size);
    static constexpr std::uint64_t kMaxBytesPerSecond = 16u << 20;

    // Whether the descriptor names a format the sound manager can set up: a known codec type, a rate, at
    // least one channel, PCM of 8 to 32 bits a sample, at most kMaxBytesPerSecond of it, a frame size, and
    // 2 to 5 bits per code for the types that take it.
    bool usable() const;
};

// The audio front end of the playback pipeline and of the video export: turns an audio format code
// (65..82, or 66 with the frame's descriptor) into a full AudioFormat, opens the decoder for it and decodes
// audio frames one at a time into a PCM buffer of one frame, all under one lock.
class SoundManager {
public:
    static constexpr int kNoPlatformCode = 64;
    static constexpr int kDescriptorCode = 66;
    static constexpr std::size_t kMaxPayload = 8192;

    SoundManager();
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    // True when a new format is ready and the sound output must be opened anew with waveFormat(). False
    // when nothing changed, when no format could be made (the manager is then not ready), and when a
    // descriptor changed only the codec type or bit rate (the decoder is reopened, the output stays).
    bool setFormat(int code, const std::uint8_t* frameData, std::size_t frameSize);
    bool setFormat(int code, const Frame& frame);
    void close();
    // The next frame starts a stream of its own (the pipeline jumped): the decoder starts again from its
    // initial state, as for the first frame of a recording, so an adaptive codec (G.726, ADPCM) does not
    // decode it with the state the frames before the jump left. Format and buffers stay.
    void restart();
    // Decodes one frame's payload (its data after the recorder header) into the PCM buffer. False, with
    // the buffer untouched, when not ready, for a payload of 8192 bytes or more, a damaged header, or a
    // payload the decoder refuses.
    bool decode(const std::uint8_t* frameData, std::size_t frameSize);
    bool decode(const Frame& frame);
    // decode, then a copy of the PCM buffer into pcm, under one hold of the lock; pcm is left alone on
    // failure.
    bool decodeInto(const std::uint8_t* frameData, std::size_t frameSize, std::vector<std::uint8_t>& pcm);
    bool decodeInto(const Frame& frame, std::vector<std::uint8_t>& pcm);

    int formatCode() const;
    WaveFormat waveFormat() const;
    AudioFormat audioFormat() const;
    std::vector<std::uint8_t> pcm() const;
    std::uint32_t outputBytesPerFrame() const;
    std::vector<std::uint8_t> oneSecond() const; // one second of PCM, zeroed, for the video export
    std::size_t oneSecondBytes() const;
    int preferredBlockCount() const;
    bool isReady() const;

    // The format a code gives (65..82 from the table, 66 from a descriptor); false for any other code or an
    // unusable descriptor.
    static bool buildFormat(int code, const AudioDescriptor* descriptor, AudioFormat& format);
    // Blocks of the sound output for a number of frames per second.
    static int blockCountFor(std::uint32_t framesPerSecond);

private:
    bool decodeLocked(const std::uint8_t* frameData, std::size_t frameSize);
    void closeLocked();

    mutable std::mutex lock_;
    AudioFormat format_;
    int code_ = kNoPlatformCode;
    std::optional<AudioDescriptor> descriptor_; // the descriptor the current code-66 format came from
    WaveFormat wave_{};
    AudioDecoder decoder_;
    std::vector<std::uint8_t> pcm_;
    std::vector<std::uint8_t> oneSecond_;
    int blockCount_ = 0;
    bool ready_ = false;
};

} // namespace Vorel::common
