/*
 * Takes a libavcodec encoder from its name to coded bytes. After open(), the caller repeats
 * writableFrame(), fills the samples and calls encode(). A non-null ctx_ is what marks the encoder
 * as open, so failures after allocation go through close().
 */
#include "tools/make-sample/SampleEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace Vorel::sample {

SampleEncoder::~SampleEncoder() {
    close();
}

void SampleEncoder::close() {
    packet_.reset();
    frame_.reset();
    ctx_.reset();
}

bool SampleEncoder::open(const char* name, const std::function<void(AVCodecContext&)>& configure,
                         const std::function<void(AVFrame&, const AVCodecContext&)>& configureFrame) {
    close();
    const AVCodec* enc = avcodec_find_encoder_by_name(name);
    if (enc == nullptr) {
        error_ = std::string("no encoder ") + name;
        return false;
    }
    ctx_.reset(avcodec_alloc_context3(enc));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (ctx_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
        error_ = "out of memory";
        close();
        return false;
    }
    // The context must be configured before avcodec_open2, the frame after it, so that
    // configureFrame sees the context as the encoder left it.
    configure(*ctx_);
    if (avcodec_open2(ctx_.get(), enc, nullptr) < 0) {
        error_ = std::string("cannot open encoder ") + name;
        close();
        return false;
    }
    configureFrame(*frame_, *ctx_);
    if (av_frame_get_buffer(frame_.get(), 0) < 0) {
        error_ = "out of memory";
        close();
        return false;
    }
    return true;
}

AVFrame* SampleEncoder::writableFrame() {
    // The encoder may still hold a reference to the last frame's buffer; this call then gives the
    // frame a fresh one.
    if (!isOpen() || av_frame_make_writable(frame_.get()) < 0)
        return nullptr;
    return frame_.get();
}

bool SampleEncoder::encode(int64_t pts, std::vector<uint8_t>& out, bool& key) {
    if (!isOpen())
        return false;
    frame_->pts = pts;
    // One frame must give one packet at once: an encoder that holds pictures back makes this fail.
    if (avcodec_send_frame(ctx_.get(), frame_.get()) < 0 ||
        avcodec_receive_packet(ctx_.get(), packet_.get()) < 0)
        return false;
    out.assign(packet_->data, packet_->data + packet_->size);
    key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    // The bytes are copied to out before this releases them.
    av_packet_unref(packet_.get());
    return true;
}

} // namespace Vorel::sample
