#pragma once
// One libavcodec video decoder context (MPEG-4 part 2, Motion JPEG or H.264) for one camera stream.
// Each packet sent is paired with the picture it yields: only slice threads are used, and the H.264 and
// MPEG-4 decoders run in low-delay mode, so nothing is held back for reordering.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/AvHandles.h"
#include "platform/PictureDeinterlacer.h"
#include "platform/Yv12Layout.h"

namespace Vorel::codec {

// A planar 4:2:0 picture in YV12 order (Y, then V, then U), rows packed at its width, in a caller's buffer.
struct PlanarPicture {
    uint8_t* data = nullptr;
    size_t capacity = 0;    // bytes available at data
    int width = 0;          // out: the decoded width (also on kPictureTooLarge)
    int height = 0;         // out: the decoded height (also on kPictureTooLarge)
    bool fullRange = false; // out: the samples span 0-255 (JPEG range), not the studio range

    // Deinterlacing on the way out, when deinterlaceFor is set: asked once with the decoded size, it gives
    // the method (PictureDeinterlacer::None: none), and deinterlacer applies it as the picture leaves the
    // decoder, read straight from libavcodec's planes where no range step comes between (one pass).
    PictureDeinterlacer* deinterlacer = nullptr;
    std::function<uint32_t(int width, int height)> deinterlaceFor = nullptr;
};

class AvVideoDecoder {
public:
    enum class Codec { Mpeg4, Mjpeg, H264 };

    // Result codes, following the decoder kit's conventions.
    static constexpr int kOk = 0;
    static constexpr int kMoreData = -996;       // no picture yet
    static constexpr int kNotInitialised = -998; // decode before initialise
    static constexpr int kFailed = -1;           // the stream could not be decoded
    static constexpr int kPictureTooLarge = -2;  // the picture does not fit the caller's buffer
    static constexpr int kBadArgument = -3;      // null data, bad size or thread count
    static constexpr int kNoMemory = -4;

    explicit AvVideoDecoder(Codec codec);
    ~AvVideoDecoder();
    AvVideoDecoder(const AvVideoDecoder&) = delete;
    AvVideoDecoder& operator=(const AvVideoDecoder&) = delete;

    // Creates a fresh context for pictures of width x height (a hint; the stream's own size wins).
    // threadCount is the number of slice threads (1 or more).
    int initialise(int width, int height, int threadCount);
    bool isInitialised() const { return ctx_ != nullptr; }
    void close();

    int width() const { return width_; }
    int height() const { return height_; }
    int threadCount() const { return threads_; }
    Codec codec() const { return codec_; }

    // With studio output on, full-range pictures are brought to the studio range while they are copied
    // out (and then reported as not full range); off (the default) they are copied as decoded.
    void setStudioOutput(bool on) { studioOutput_ = on; }

    // Sends one coded picture and receives the picture it yields into out.
    int decode(const uint8_t* data, size_t length, PlanarPicture& out);
    // Asks once more for a picture without sending input.
    int receive(PlanarPicture& out);
    // Signals the end of the stream and discards every picture still held; returns how many there were.
    int drain();

private:
    int copyOut(PlanarPicture& out);
    int copyPlanes(PlanarPicture& out, uint32_t deinterlaceMethod, bool& deinterlaced);
    int convertOther(PlanarPicture& out);

    Codec codec_;
    AvCodecContextPtr ctx_;
    AvFramePtr frame_;
    AvPacketPtr packet_; // the payload's copy, with zeroed padding, in a buffer reused between pictures
    SwsContextPtr sws_;
    int width_ = 0;
    int height_ = 0;
    int threads_ = 0;
    bool studioOutput_ = false;
};

} // namespace Vorel::codec
