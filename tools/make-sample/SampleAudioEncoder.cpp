#include "tools/make-sample/SampleAudioEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>

namespace Vorel::sample {

bool parseAudioCodec(const std::string& name, AudioCodec& codec) {
    if (name == "none")
        codec = AudioCodec::None;
    else if (name == "ulaw")
        codec = AudioCodec::Ulaw;
    else if (name == "alaw")
        codec = AudioCodec::Alaw;
    else if (name == "g726")
        codec = AudioCodec::G726;
    else
        return false;
    return true;
}

struct SampleAudioEncoder::Impl {
    AudioCodec codec;
    int camera;
    int samplesPerFrame;
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~Impl() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
};

SampleAudioEncoder::SampleAudioEncoder(AudioCodec codec, int camera, int samplesPerFrame)
    : impl_(std::make_unique<Impl>()) {
    impl_->codec = codec;
    impl_->camera = camera;
    impl_->samplesPerFrame = samplesPerFrame;
    // G.726 codes from the low bits of each byte up: the order our decoder takes by default.
    const char* name = codec == AudioCodec::Ulaw   ? "pcm_mulaw"
                       : codec == AudioCodec::Alaw ? "pcm_alaw"
                                                   : "g726le";
    if (codec == AudioCodec::None)
        return;
    const AVCodec* enc = avcodec_find_encoder_by_name(name);
    if (enc == nullptr)
        return;
    AVCodecContext* c = impl_->ctx = avcodec_alloc_context3(enc);
    c->sample_rate = sampleRate;
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = codec == AudioCodec::G726 ? 32000 : 64000;
    c->frame_size = samplesPerFrame;
    if (avcodec_open2(c, enc, nullptr) < 0) {
        avcodec_free_context(&impl_->ctx);
        return;
    }
    impl_->frame = av_frame_alloc();
    impl_->frame->format = AV_SAMPLE_FMT_S16;
    impl_->frame->nb_samples = samplesPerFrame;
    av_channel_layout_default(&impl_->frame->ch_layout, 1);
    impl_->packet = av_packet_alloc();
    if (av_frame_get_buffer(impl_->frame, 0) < 0)
        avcodec_free_context(&impl_->ctx);
}

SampleAudioEncoder::~SampleAudioEncoder() = default;

bool SampleAudioEncoder::isOpen() const {
    return impl_->ctx != nullptr;
}

bool SampleAudioEncoder::encode(int n, std::vector<uint8_t>& out) {
    if (!isOpen() || av_frame_make_writable(impl_->frame) < 0)
        return false;
    auto* s = reinterpret_cast<int16_t*>(impl_->frame->data[0]);
    const double hz = 300.0 + 100.0 * impl_->camera;
    for (int i = 0; i < impl_->samplesPerFrame; ++i) {
        const double t = double(int64_t(n) * impl_->samplesPerFrame + i) / sampleRate;
        s[i] = int16_t(8000.0 * std::sin(2 * M_PI * hz * t));
    }
    impl_->frame->pts = int64_t(n) * impl_->samplesPerFrame;
    if (avcodec_send_frame(impl_->ctx, impl_->frame) < 0 ||
        avcodec_receive_packet(impl_->ctx, impl_->packet) < 0)
        return false;
    out.assign(impl_->packet->data, impl_->packet->data + impl_->packet->size);
    av_packet_unref(impl_->packet);
    return true;
}

std::vector<uint8_t> SampleAudioEncoder::descriptor() const {
    const int type = impl_->codec == AudioCodec::Ulaw ? 5 : impl_->codec == AudioCodec::Alaw ? 6 : 4;
    const uint32_t rate = impl_->codec == AudioCodec::G726 ? 32000 : 64000;
    std::vector<uint8_t> d(15, 0);
    auto put16 = [&](size_t at, uint16_t v) {
        d[at] = uint8_t(v);
        d[at + 1] = uint8_t(v >> 8);
    };
    put16(0, uint16_t(type));
    put16(2, sampleRate);
    put16(4, 1);
    put16(6, uint16_t(impl_->samplesPerFrame));
    put16(8, uint16_t(rate));
    put16(10, uint16_t(rate >> 16));
    put16(12, 16);
    return d;
}

} // namespace Vorel::sample
