/*
 * Turns a compressor kind and its settings into an opened libavcodec encoder. The settings'
 * quality is mapped to each encoder's own scale, and the context is set up so that a picture's
 * packet comes out as soon as the picture goes in. AviWriter depends on that, and converts its
 * pictures to the pixel format named here.
 */
#include "platform/AviEncoder.h"

#include <algorithm>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

namespace Vorel::codec {

namespace {

// Quality 100..10000 onto a quantiser scale from worst to best.
int scaled(int quality, int worst, int best) {
    const int q = std::clamp(quality, 100, 10000);
    // The quality range is 9900 wide and the division truncates: 5050 on the scale 31 to 2 gives
    // 31 - 29 * 4950 / 9900 = 17. The ends give exactly 31 and 2.
    return worst + (best - worst) * (q - 100) / 9900;
}

const char* encoderName(AviCompressor kind) {
    switch (kind) {
    case AviCompressor::Mjpeg:
        return "mjpeg";
    case AviCompressor::Mpeg4:
        return "mpeg4";
    case AviCompressor::H264:
        return "libx264";
    case AviCompressor::Cinepak:
        return "cinepak";
    case AviCompressor::Raw:
        break;
    }
    return nullptr;
}

} // namespace

bool aviEncoderTakesQuality(AviCompressor kind) {
    return kind == AviCompressor::Mjpeg || kind == AviCompressor::Mpeg4 || kind == AviCompressor::H264;
}

int aviEncoderPixelFormat(AviCompressor kind) {
    switch (kind) {
    case AviCompressor::Mjpeg:
        return AV_PIX_FMT_YUVJ420P;
    case AviCompressor::Mpeg4:
    case AviCompressor::H264:
        return AV_PIX_FMT_YUV420P;
    case AviCompressor::Cinepak:
        return AV_PIX_FMT_RGB24;
    case AviCompressor::Raw:
        break;
    }
    return AV_PIX_FMT_BGR24;
}

AvCodecContextPtr openAviEncoder(const AviVideoSettings& settings, int& err) {
    // The encoders' chatter (statistics at close) stays off the terminal, as the decoders' does.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    err = 0;
    const char* name = encoderName(settings.kind);
    // Raw ends here with err still 0, which tells it apart from a failure.
    if (!name)
        return nullptr;
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        err = AVERROR_ENCODER_NOT_FOUND;
        return nullptr;
    }
    AvCodecContextPtr c(avcodec_alloc_context3(codec));
    if (!c) {
        err = AVERROR(ENOMEM);
        return nullptr;
    }
    c->width = settings.width;
    c->height = settings.height;
    c->time_base = AVRational{1, 30};
    c->framerate = AVRational{30, 1};
    c->pix_fmt = static_cast<AVPixelFormat>(aviEncoderPixelFormat(settings.kind));
    c->gop_size = std::clamp(settings.keyFrameInterval, 1, 1000);
    // B-frames would hold packets back and reorder them; AviWriter sets each packet's dts to its
    // pts and expects its packet straight after the picture.
    c->max_b_frames = 0;
    c->thread_count = 1;
    AVDictionary* opts = nullptr;
    switch (settings.kind) {
    case AviCompressor::Mjpeg:
    case AviCompressor::Mpeg4:
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * scaled(settings.quality, 31, 2);
        // A fixed scale is taken from each picture's own quality, which the pictures handed over leave 0:
        // the encoder would then clamp to its best scale whatever the quality. Pin the range to the scale.
        c->qmin = c->qmax = scaled(settings.quality, 31, 2);
        if (settings.kind == AviCompressor::Mjpeg)
            c->color_range = AVCOL_RANGE_JPEG;
        break;
    case AviCompressor::H264:
        av_dict_set(&opts, "preset", "veryfast", 0);
        av_dict_set(&opts, "tune", "zerolatency", 0);
        // Quality 100 gives crf 45, 5050 gives 30 and 10000 gives 15; a lower crf means a better
        // picture.
        av_dict_set(&opts, "crf", std::to_string(scaled(settings.quality, 45, 15)).c_str(), 0);
        break;
    case AviCompressor::Cinepak:
        av_dict_set(&opts, "max_extra_cb_iterations", "0", 0);
        // Equal bounds fix the number of strips at three.
        av_dict_set(&opts, "max_strips", "3", 0);
        av_dict_set(&opts, "min_strips", "3", 0);
        break;
    case AviCompressor::Raw:
        break;
    }
    err = avcodec_open2(c.get(), codec, &opts);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed before the
    // result is looked at.
    av_dict_free(&opts);
    if (err < 0)
        return nullptr;
    return c;
}

} // namespace Vorel::codec
