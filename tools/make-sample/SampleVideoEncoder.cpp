/*
 * Paints a synthetic picture straight into the encoder's own frame and codes it into the bytes a
 * recorder would store. The constructor picks the libavcodec encoder for the codec and sets it up;
 * encode() then draws the pattern and two numbers, codes the frame and, for ML-JPEG alone, wraps
 * the result in the recorders' container. A failed setup shows through isOpen() and error(), so
 * callers test isOpen() before the first encode().
 */
#include "tools/make-sample/SampleVideoEncoder.h"

#include "tools/make-sample/SampleEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstring>

namespace Vorel::sample {

namespace {

// 3 x 5 digit glyphs, one row of three bits per entry, top row first.
constexpr uint8_t kGlyphs[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

// Digits come off the low end of value, so they are drawn right to left and padded with zeros: 12
// in five digits shows 00012, and 100000 shows 00000. A digit is three cells wide on a pitch of
// four.
void drawNumber(AVFrame* f, int x, int y, int cell, unsigned value, int digits) {
    for (int d = digits - 1; d >= 0; --d, value /= 10) {
        const uint8_t* g = kGlyphs[value % 10];
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col) {
                // Bit 2 is the left column, so a row of 6 lights the left and middle cells. Unlit
                // cells are painted dark too, which keeps the digits readable over the moving
                // bands.
                const uint8_t luma = (g[row] >> (2 - col)) & 1 ? 235 : 16;
                for (int yy = 0; yy < cell; ++yy)
                    for (int xx = 0; xx < cell; ++xx) {
                        const int px = x + (d * 4 + col) * cell + xx, py = y + row * cell + yy;
                        // Small pictures need this clipping: at 16x16 the two camera digits,
                        // starting at x = 8 with cells of 2, would reach column 21.
                        if (px < f->width && py < f->height)
                            f->data[0][py * f->linesize[0] + px] = luma;
                    }
            }
    }
}

void put16(std::vector<uint8_t>& b, size_t off, uint16_t v) {
    b[off] = uint8_t(v);
    b[off + 1] = uint8_t(v >> 8);
}

// The recorders' ML-JPEG container around one H.263 picture: an entry table pointing (in 32-bit words)
// at a video plane with the picture size, whose data plane (at 48) holds the picture 36 bytes in, padded
// to whole words.
constexpr size_t kPictureAt = 48 + 36;

std::vector<uint8_t> mlJpegContainer(const uint8_t* pic, size_t size, int w, int h) {
    // Rounds up to whole words, 101 bytes to 104; the added bytes stay zero from the vector's
    // fill.
    const size_t padded = (size + 3) & ~size_t(3);
    std::vector<uint8_t> b(kPictureAt + padded, 0);
    put16(b, 0, 0x1D15);
    put16(b, 2, 2);
    put16(b, 6, 16 / 4);
    put16(b, 16, 0x1DE0);
    put16(b, 18, 3);
    put16(b, 22, uint16_t(w));
    put16(b, 24, uint16_t(h));
    // Counted from the plane at 16, not from the start of the buffer: 8 words on from 16 is 48.
    put16(b, 28, (48 - 16) / 4);
    put16(b, 48, 0xDA7A);
    put16(b, 50, uint16_t(padded / 4));
    std::memcpy(b.data() + kPictureAt, pic, size);
    return b;
}

} // namespace

bool parseVideoCodec(const std::string& name, VideoCodec& codec) {
    if (name == "mljpeg")
        codec = VideoCodec::MlJpeg;
    else if (name == "mpeg4")
        codec = VideoCodec::Mpeg4;
    else if (name == "jpeg")
        codec = VideoCodec::Jpeg;
    else if (name == "h264")
        codec = VideoCodec::H264;
    else
        return false;
    return true;
}

struct SampleVideoEncoder::Impl {
    VideoCodec codec;
    int camera;
    SampleEncoder encoder;
};

SampleVideoEncoder::SampleVideoEncoder(VideoCodec codec, int camera, int width, int height, int fps,
                                       int keyInterval)
    : impl_(std::make_unique<Impl>()) {
    impl_->codec = codec;
    impl_->camera = camera;
    const char* name = codec == VideoCodec::MlJpeg  ? "h263"
                       : codec == VideoCodec::Mpeg4 ? "mpeg4"
                       : codec == VideoCodec::Jpeg  ? "mjpeg"
                                                    : "libx264";
    const bool opened = impl_->encoder.open(
        name,
        [&](AVCodecContext& c) {
            c.width = width;
            c.height = height;
            c.time_base = AVRational{1, fps};
            c.framerate = AVRational{fps, 1};
            c.pix_fmt = codec == VideoCodec::Jpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
            c.gop_size = keyInterval;
            // B-frames and frame threads would both hold pictures back, while encode() treats a
            // call that yields no packet as a failure.
            c.max_b_frames = 0;
            c.thread_count = 1;
            if (codec == VideoCodec::H264) {
                av_opt_set(c.priv_data, "profile", "baseline", 0);
                av_opt_set(c.priv_data, "tune", "zerolatency", 0);
                av_opt_set(c.priv_data, "preset", "veryfast", 0);
                // Repeated parameter sets let decoding start at a later key frame, not just at the
                // first.
                av_opt_set(c.priv_data, "x264-params", "repeat-headers=1:aud=1", 0);
                c.keyint_min = keyInterval;
            } else {
                c.flags |= AV_CODEC_FLAG_QSCALE;
                // libavcodec takes a fixed quantiser in lambda units; this is quantiser 3.
                c.global_quality = FF_QP2LAMBDA * 3;
            }
        },
        [](AVFrame& f, const AVCodecContext& c) {
            f.format = c.pix_fmt;
            f.width = c.width;
            f.height = c.height;
        });
    // The size belongs in the message because the H.263 encoder, for one, accepts only a few
    // picture sizes.
    if (!opened)
        error_ = impl_->encoder.error() + " for " + std::to_string(width) + "x" + std::to_string(height);
}

SampleVideoEncoder::~SampleVideoEncoder() = default;

bool SampleVideoEncoder::isOpen() const {
    return impl_->encoder.isOpen();
}

const char* SampleVideoEncoder::platformTag() const {
    switch (impl_->codec) {
    case VideoCodec::MlJpeg:
        return "UVOM";
    case VideoCodec::Mpeg4:
        return "MPG4";
    case VideoCodec::Jpeg:
        return "MJPG";
    case VideoCodec::H264:
        break;
    }
    return "H264";
}

bool SampleVideoEncoder::encode(int n, EncodedPicture& out) {
    AVFrame* f = impl_->encoder.writableFrame();
    if (f == nullptr)
        return false;
    // Diagonal bands moving at a camera-specific speed over a camera-specific colour.
    const int cam = impl_->camera;
    // Luma stays within 48 to 175. Camera 0 moves 2 steps a picture, so its bands repeat after 64
    // pictures; the drawn counter tells such pictures apart.
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x)
            f->data[0][y * f->linesize[0] + x] = uint8_t(48 + ((x + y + n * (2 + cam)) & 0x7F));
    for (int y = 0; y < f->height / 2; ++y)
        for (int x = 0; x < f->width / 2; ++x) {
            f->data[1][y * f->linesize[1] + x] = uint8_t(64 + cam * 37 % 128 + (y & 15));
            f->data[2][y * f->linesize[2] + x] = uint8_t(192 - cam * 53 % 128 + (x & 15));
        }
    const int cell = f->height >= 240 ? 4 : 2;
    drawNumber(f, 4 * cell, 4 * cell, cell, unsigned(cam + 1), 2);
    drawNumber(f, 4 * cell, 11 * cell, cell, unsigned(n), 5);
    std::vector<uint8_t> coded;
    bool key = false;
    if (!impl_->encoder.encode(n, coded, key))
        return false;
    // A JPEG picture decodes on its own, so it counts as a key frame whatever the encoder flagged.
    out.key = key || impl_->codec == VideoCodec::Jpeg;
    if (impl_->codec == VideoCodec::MlJpeg)
        out.payload = mlJpegContainer(coded.data(), coded.size(), f->width, f->height);
    else
        out.payload = std::move(coded);
    return true;
}

} // namespace Vorel::sample
