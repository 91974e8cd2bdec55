#include "platform/AvVideoDecoder.h"

#include <climits>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace Vorel::codec {

namespace {

// Largest picture edge accepted anywhere in the decoding path; recorders stay far below it.
constexpr int kMaxEdge = 8192;

void copyPlane(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h) {
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + static_cast<size_t>(y) * dstStride, src + static_cast<ptrdiff_t>(y) * srcStride,
                    static_cast<size_t>(w));
}

// 4:2:2 chroma (full height) to 4:2:0: each output row is the rounded mean of two source rows.
void halveRows(uint8_t* dst, int w, int h, const uint8_t* src, int stride) {
    for (int y = 0; y < h; ++y) {
        const uint8_t* a = src + static_cast<ptrdiff_t>(2 * y) * stride;
        const uint8_t* b = a + stride;
        uint8_t* d = dst + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x)
            d[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
    }
}

// 4:4:0 chroma (full width) to 4:2:0: the rounded mean of each horizontal pair.
void halveColumns(uint8_t* dst, int w, int h, const uint8_t* src, int stride) {
    for (int y = 0; y < h; ++y) {
        const uint8_t* a = src + static_cast<ptrdiff_t>(y) * stride;
        uint8_t* d = dst + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x)
            d[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + 1) >> 1);
    }
}

// 4:4:4 chroma to 4:2:0: the rounded mean of each 2 x 2 block.
void halveBoth(uint8_t* dst, int w, int h, const uint8_t* src, int stride) {
    for (int y = 0; y < h; ++y) {
        const uint8_t* a = src + static_cast<ptrdiff_t>(2 * y) * stride;
        const uint8_t* b = a + stride;
        uint8_t* d = dst + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x)
            d[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
    }
}

bool isJpegRangeFormat(int format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ440P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ411P;
}

AVCodecID codecId(AvVideoDecoder::Codec c) {
    switch (c) {
    case AvVideoDecoder::Codec::Mpeg4:
        return AV_CODEC_ID_MPEG4;
    case AvVideoDecoder::Codec::Mjpeg:
        return AV_CODEC_ID_MJPEG;
    case AvVideoDecoder::Codec::H264:
        return AV_CODEC_ID_H264;
    }
    return AV_CODEC_ID_NONE;
}

} // namespace

AvVideoDecoder::AvVideoDecoder(Codec codec) : codec_(codec) {
    // Damaged recordings are common; the decoders' per-macroblock complaints would only flood stderr.
    // Failures reach the callers as result codes.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

AvVideoDecoder::~AvVideoDecoder() {
    close();
}

int AvVideoDecoder::initialise(int width, int height, int threadCount) {
    close();
    if (threadCount < 1 || width < 0 || height < 0 || width > kMaxEdge || height > kMaxEdge)
        return kBadArgument;
    const AVCodec* dec = avcodec_find_decoder(codecId(codec_));
    if (!dec)
        return kFailed;
    ctx_.reset(avcodec_alloc_context3(dec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!ctx_ || !frame_ || !packet_) {
        close();
        return kNoMemory;
    }
    ctx_->width = width;
    ctx_->height = height;
    ctx_->max_pixels = static_cast<int64_t>(kMaxEdge) * kMaxEdge;
    // Frame threads would hold pictures back by one packet per thread; slices keep the pairing.
    ctx_->thread_type = FF_THREAD_SLICE;
    ctx_->thread_count = codec_ == Codec::Mjpeg ? 1 : threadCount;
    if (codec_ != Codec::Mjpeg)
        ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(ctx_.get(), dec, nullptr) < 0) {
        close();
        return kFailed;
    }
    width_ = width;
    height_ = height;
    threads_ = threadCount;
    return kOk;
}

void AvVideoDecoder::close() {
    ctx_.reset();
    frame_.reset();
    packet_.reset();
    width_ = height_ = threads_ = 0;
}

int AvVideoDecoder::decode(const uint8_t* data, size_t length, PlanarPicture& out) {
    if (!ctx_)
        return kNotInitialised;
    if (!data || length == 0 || length > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return kBadArgument;
    // The bit readers may over-read by up to the padding; it must be present and zero.
    input_.resize(length + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(input_.data(), data, length);
    std::memset(input_.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    av_packet_unref(packet_.get());
    packet_->data = input_.data();
    packet_->size = static_cast<int>(length);
    int ret = avcodec_send_packet(ctx_.get(), packet_.get());
    if (ret == AVERROR(EAGAIN)) {
        // A picture of an earlier packet is still waiting: it is stale for this call, drop it.
        if (avcodec_receive_frame(ctx_.get(), frame_.get()) >= 0)
            av_frame_unref(frame_.get());
        ret = avcodec_send_packet(ctx_.get(), packet_.get());
    }
    packet_->data = nullptr;
    packet_->size = 0;
    if (ret < 0)
        return kFailed;
    return receive(out);
}

int AvVideoDecoder::receive(PlanarPicture& out) {
    if (!ctx_)
        return kNotInitialised;
    const int ret = avcodec_receive_frame(ctx_.get(), frame_.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
        return kMoreData;
    if (ret < 0)
        return kFailed;
    const int result = copyOut(out);
    av_frame_unref(frame_.get());
    return result;
}

int AvVideoDecoder::drain() {
    if (!ctx_)
        return 0;
    int count = 0;
    if (avcodec_send_packet(ctx_.get(), nullptr) >= 0) {
        while (avcodec_receive_frame(ctx_.get(), frame_.get()) >= 0) {
            av_frame_unref(frame_.get());
            ++count;
        }
    }
    avcodec_flush_buffers(ctx_.get());
    return count;
}

int AvVideoDecoder::copyOut(PlanarPicture& out) {
    const int w = frame_->width, h = frame_->height;
    if (w <= 0 || h <= 0 || w > kMaxEdge || h > kMaxEdge)
        return kFailed;
    const Yv12Layout layout(w, h);
    if (!out.data || layout.bytes() > out.capacity) {
        // The caller learns the size it needs.
        out.width = w;
        out.height = h;
        return kPictureTooLarge;
    }
    const int cw = w / 2, ch = h / 2;
    uint8_t* y = out.data;
    uint8_t* v = y + layout.vOffset();
    uint8_t* u = y + layout.uOffset();
    const uint8_t* const* p = frame_->data;
    const int* s = frame_->linesize;
    switch (frame_->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        copyPlane(y, w, p[0], s[0], w, h);
        copyPlane(v, cw, p[2], s[2], cw, ch);
        copyPlane(u, cw, p[1], s[1], cw, ch);
        break;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        copyPlane(y, w, p[0], s[0], w, h);
        halveRows(v, cw, ch, p[2], s[2]);
        halveRows(u, cw, ch, p[1], s[1]);
        break;
    case AV_PIX_FMT_YUV440P:
    case AV_PIX_FMT_YUVJ440P:
        copyPlane(y, w, p[0], s[0], w, h);
        halveColumns(v, cw, ch, p[2], s[2]);
        halveColumns(u, cw, ch, p[1], s[1]);
        break;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        copyPlane(y, w, p[0], s[0], w, h);
        halveBoth(v, cw, ch, p[2], s[2]);
        halveBoth(u, cw, ch, p[1], s[1]);
        break;
    case AV_PIX_FMT_GRAY8:
        copyPlane(y, w, p[0], s[0], w, h);
        std::memset(v, 128, 2 * static_cast<size_t>(cw) * ch);
        break;
    default:
        if (convertOther(out) != kOk)
            return kFailed;
        // libswscale brings the J formats to the studio range itself; a full-range flag alone it does not
        // see.
        out.width = w;
        out.height = h;
        out.fullRange = frame_->color_range == AVCOL_RANGE_JPEG && !isJpegRangeFormat(frame_->format);
        return kOk;
    }
    out.width = w;
    out.height = h;
    out.fullRange = frame_->color_range == AVCOL_RANGE_JPEG || isJpegRangeFormat(frame_->format);
    return kOk;
}

// Rare layouts (4:1:1, high bit depths, ...) go through libswscale into a 4:2:0 staging picture.
int AvVideoDecoder::convertOther(PlanarPicture& out) {
    const int w = frame_->width, h = frame_->height;
    const auto fmt = static_cast<AVPixelFormat>(frame_->format);
    if (!av_pix_fmt_desc_get(fmt))
        return kFailed;
    sws_.reset(sws_getCachedContext(sws_.release(), w, h, fmt, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                    nullptr, nullptr, nullptr));
    if (!sws_)
        return kFailed;
    const int cw2 = (w + 1) / 2, ch2 = (h + 1) / 2;
    std::vector<uint8_t> stage(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw2) * ch2);
    uint8_t* planes[4] = {stage.data(), stage.data() + static_cast<size_t>(w) * h,
                          stage.data() + static_cast<size_t>(w) * h + static_cast<size_t>(cw2) * ch2,
                          nullptr};
    int strides[4] = {w, cw2, cw2, 0};
    if (sws_scale(sws_.get(), frame_->data, frame_->linesize, 0, h, planes, strides) != h)
        return kFailed;
    const Yv12Layout layout(w, h);
    const int cw = w / 2, ch = h / 2;
    uint8_t* y = out.data;
    uint8_t* v = y + layout.vOffset();
    uint8_t* u = y + layout.uOffset();
    copyPlane(y, w, planes[0], w, w, h);
    copyPlane(v, cw, planes[2], cw2, cw, ch);
    copyPlane(u, cw, planes[1], cw2, cw, ch);
    return kOk;
}

} // namespace Vorel::codec
