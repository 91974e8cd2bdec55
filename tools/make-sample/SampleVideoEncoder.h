#pragma once
// One camera's picture source and encoder: a moving pattern with the camera number and a frame counter
// drawn in, coded with libavcodec into the payload a recorder stores for each picture.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vorel::sample {

enum class VideoCodec { MlJpeg, Mpeg4, Jpeg, H264 };

// Parses "mljpeg", "mpeg4", "jpeg" or "h264".
bool parseVideoCodec(const std::string& name, VideoCodec& codec);

struct EncodedPicture {
    std::vector<uint8_t> payload; // the coded picture as the recorder frames it (no recorder header)
    bool key = false;
};

class SampleVideoEncoder {
public:
    SampleVideoEncoder(VideoCodec codec, int camera, int width, int height, int fps, int keyInterval);
    ~SampleVideoEncoder();
    SampleVideoEncoder(const SampleVideoEncoder&) = delete;
    SampleVideoEncoder& operator=(const SampleVideoEncoder&) = delete;

    bool isOpen() const;
    const std::string& error() const { return error_; }
    // Draws and encodes picture number n; false when the encoder gave no picture for it.
    bool encode(int n, EncodedPicture& out);
    // The four-character platform tag of the recorder header that selects this codec.
    const char* platformTag() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

} // namespace Vorel::sample
