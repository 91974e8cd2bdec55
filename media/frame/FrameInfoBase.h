// Decode hints of one frame, read from its recorder header. FrameInfoSearch serves playback, the main
// window's frame hand-over and the video export's pictures; FrameInfoWatch serves the resolution class and
// the video export's audio. The two differ only in their platform-tag tables.
#pragma once

#include "media/frame/RecorderFrameHeader.h"
#include "storage/records/Frame.h"

#include <cstddef>
#include <cstdint>

namespace Vorel::codec {

/// What the interpreters read of a frame: its type, its data and the picture size carried in the
/// frame's extension (the two 16-bit values).
struct FrameSample {
    uint8_t type = 255; // 0 key, 1 inter, 2 audio, 3 and 4 other data
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint16_t width = 0;
    uint16_t height = 0;

    /// A stored frame: its data and size, and the width and height of its extension.
    static FrameSample of(const Vorel::Frame& frame) {
        return FrameSample{frame.type, frame.data, frame.data ? frame.size : 0, frame.extWord1,
                           frame.extWord2};
    }
};

/// Video codec ids of the hints.
enum VideoCodec : int16_t {
    kCodecMlJpeg = 0,
    kCodecMpeg4 = 1,
    kCodecJpeg = 2,
    kCodecH264 = 3,
    kCodecUndecodable = 4,
};

/// Audio format codes given by the interpreters (the sound manager knows more).
enum AudioCodec : int16_t {
    kAudioPlatformDefault = 64,
    kAudioDescriptor = 66,
    kAudioKasa = 67,
    kAudioCivo = 68,
    kAudioPexe = 73,
    kAudioDols = 77,
    kAudioUvob = 79,
};

inline constexpr uint8_t kAudioFrameKind = 10;

struct CropRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const CropRect&) const = default;
};

class FrameInfoBase {
public:
    int16_t codec = -1;
    uint8_t frameKind = 255;
    int32_t payloadOffset = 0;
    uint8_t standardStream = 0;
    uint8_t mpeg4Switch = 1;
    uint8_t stackedFields = 0;
    uint8_t fieldPair = 0;
    uint8_t rawAspect = 0;
    uint8_t rawResolution = 0;
    uint8_t deinterlace = 0;
    uint8_t progressive = 0;
    uint8_t interlaced = 0;
    CropRect cropRect;
    uint8_t rateHint = 0;
    uint8_t extPresent = 0;
    uint8_t extByte1 = 0;
    uint8_t extByte2 = 0;
    int16_t extOffset = 0;

    virtual ~FrameInfoBase() = default;

    /// Audio frames (type 2) go to parseAudio, all others to parseVideo.
    virtual bool parse(const FrameSample& frame) {
        (void)frame;
        return false;
    }
    virtual bool parseVideo(const FrameSample& frame) {
        (void)frame;
        return false;
    }
    virtual bool parseAudio(const FrameSample& frame) {
        (void)frame;
        return false;
    }

    /// The same parses of a stored frame.
    bool parse(const Vorel::Frame& frame) { return parse(FrameSample::of(frame)); }
    bool parseVideo(const Vorel::Frame& frame) { return parseVideo(FrameSample::of(frame)); }
    bool parseAudio(const Vorel::Frame& frame) { return parseAudio(FrameSample::of(frame)); }

    /// Every field back to its default; the first step of every parse.
    void reset();

protected:
    FrameInfoBase() = default;
    FrameInfoBase(const FrameInfoBase&) = default;
    FrameInfoBase& operator=(const FrameInfoBase&) = default;
};

/// The interpreter of playback, frame hand-over and the video export's pictures.
class FrameInfoSearch : public FrameInfoBase {
public:
    using FrameInfoBase::parse;
    using FrameInfoBase::parseAudio;
    using FrameInfoBase::parseVideo;
    bool parse(const FrameSample& frame) override;
    bool parseVideo(const FrameSample& frame) override;
    bool parseAudio(const FrameSample& frame) override;
    /// parseVideo of a frame whose header was already read (read: what RecorderFrameHeader::read gave).
    bool interpretVideo(const FrameSample& frame, const RecorderFrameHeader& header,
                        RecorderFrameHeader::Result read);
};

/// The interpreter of the resolution class and the video export's audio.
class FrameInfoWatch : public FrameInfoBase {
public:
    using FrameInfoBase::parse;
    using FrameInfoBase::parseAudio;
    using FrameInfoBase::parseVideo;
    bool parse(const FrameSample& frame) override;
    bool parseVideo(const FrameSample& frame) override;
    bool parseAudio(const FrameSample& frame) override;
    /// parseVideo of a frame whose header was already read (read: what RecorderFrameHeader::read gave).
    bool interpretVideo(const FrameSample& frame, const RecorderFrameHeader& header,
                        RecorderFrameHeader::Result read);
};

/// Whether a picture of this height needs deinterlacing under these hints.
bool needsDeinterlace(const FrameInfoBase& hints, int height);

} // namespace Vorel::codec
