#include "tools/make-sample/SampleEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace Vorel::sample {

SampleEncoder::~SampleEncoder() {
    close();
}

void SampleEncoder::close() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
}

bool SampleEncoder::open(const char* name, const std::function<void(AVCodecContext&)>& configure,
                         const std::function<void(AVFrame&, const AVCodecContext&)>& configureFrame) {
    close();
    const AVCodec* enc = avcodec_find_encoder_by_name(name);
    if (enc == nullptr) {
        error_ = std::string("no encoder ") + name;
        return false;
    }
    ctx_ = avcodec_alloc_context3(enc);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (ctx_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
        error_ = "out of memory";
        close();
        return false;
    }
    configure(*ctx_);
    if (avcodec_open2(ctx_, enc, nullptr) < 0) {
        error_ = std::string("cannot open encoder ") + name;
        close();
        return false;
    }
    configureFrame(*frame_, *ctx_);
    if (av_frame_get_buffer(frame_, 0) < 0) {
        error_ = "out of memory";
        close();
        return false;
    }
    return true;
}

AVFrame* SampleEncoder::writableFrame() {
    if (!isOpen() || av_frame_make_writable(frame_) < 0)
        return nullptr;
    return frame_;
}

bool SampleEncoder::encode(int64_t pts, std::vector<uint8_t>& out, bool& key) {
    if (!isOpen())
        return false;
    frame_->pts = pts;
    if (avcodec_send_frame(ctx_, frame_) < 0 || avcodec_receive_packet(ctx_, packet_) < 0)
        return false;
    out.assign(packet_->data, packet_->data + packet_->size);
    key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    av_packet_unref(packet_);
    return true;
}

} // namespace Vorel::sample
