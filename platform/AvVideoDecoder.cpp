#include "platform/AvVideoDecoder.h"

#include "platform/AvPicturePool.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Full range (0-255) to the studio range: luma 16 + round(v x 219 / 255), chroma 128 + round((v - 128) x
// 224 / 255), halves away from zero. The divisions by 255 are exact as (x + 1 + (x >> 8)) >> 8 for the
// x that occur (below 65535).
inline uint8_t studioLuma(int v) {
    return static_cast<uint8_t>(16 + (v * 219 + 127) / 255);
}
inline uint8_t studioChroma(int v) {
    const int c = (v - 128) * 224;
    return static_cast<uint8_t>(128 + (c >= 0 ? (c + 127) / 255 : -((-c + 127) / 255)));
}

#if defined(__SSE2__)
inline __m128i divide255(__m128i x) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}
inline __m128i lumaHalf(__m128i v) {
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(219)), _mm_set1_epi16(127));
    return _mm_add_epi16(divide255(x), _mm_set1_epi16(16));
}
inline __m128i chromaHalf(__m128i v) {
    const __m128i d = _mm_sub_epi16(v, _mm_set1_epi16(128));
    const __m128i sign = _mm_srai_epi16(d, 15);
    const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(d, sign), sign);
    const __m128i q =
        divide255(_mm_add_epi16(_mm_mullo_epi16(magnitude, _mm_set1_epi16(224)), _mm_set1_epi16(127)));
    return _mm_add_epi16(_mm_set1_epi16(128), _mm_sub_epi16(_mm_xor_si128(q, sign), sign));
}
#endif

// copyPlane with the range step folded in: one pass over the samples.
template <bool Luma>
void copyPlaneToStudio(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h) {
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(y) * srcStride;
        uint8_t* d = dst + static_cast<size_t>(y) * dstStride;
        int x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= w; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
            const __m128i out = Luma ? _mm_packus_epi16(lumaHalf(lo), lumaHalf(hi))
                                     : _mm_packus_epi16(chromaHalf(lo), chromaHalf(hi));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), out);
        }
#endif
        for (; x < w; ++x)
            d[x] = Luma ? studioLuma(s[x]) : studioChroma(s[x]);
    }
}

void copyLuma(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, bool toStudio) {
    if (toStudio)
        copyPlaneToStudio<true>(dst, dstStride, src, srcStride, w, h);
    else
        copyPlane(dst, dstStride, src, srcStride, w, h);
}

void copyChroma(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, bool toStudio) {
    if (toStudio)
        copyPlaneToStudio<false>(dst, dstStride, src, srcStride, w, h);
    else
        copyPlane(dst, dstStride, src, srcStride, w, h);
}

// A reduced chroma plane (already in dst, rows packed) to the studio range in place.
void chromaToStudio(uint8_t* plane, int w, int h, bool toStudio) {
    if (toStudio)
        copyPlaneToStudio<false>(plane, w, plane, w, w, h);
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
    // Pictures come from the process's shared pool: a context keeps only the pictures it references.
    ctx_->get_buffer2 = &AvPicturePool::getBuffer2;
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
    // The payload goes into a reference-counted buffer of our own, reused while the decoder holds no
    // reference to it (it lets go once the packet is decoded), so libavcodec takes the packet as it is
    // instead of allocating and copying one per picture. The bit readers may over-read by up to the
    // padding; it must be present and zero.
    AVPacket* p = packet_.get();
    if (!p->buf || static_cast<size_t>(p->buf->size) < length + AV_INPUT_BUFFER_PADDING_SIZE ||
        !av_buffer_is_writable(p->buf)) {
        const size_t room = std::min<size_t>(std::max<size_t>(length + length / 4, 64 * 1024),
                                             INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE);
        av_packet_unref(p);
        if (av_new_packet(p, static_cast<int>(room)) < 0)
            return kNoMemory;
    }
    p->data = p->buf->data;
    std::memcpy(p->data, data, length);
    std::memset(p->data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    p->size = static_cast<int>(length);
    int ret = avcodec_send_packet(ctx_.get(), p);
    if (ret == AVERROR(EAGAIN)) {
        // A picture of an earlier packet is still waiting: it is stale for this call, drop it.
        if (avcodec_receive_frame(ctx_.get(), frame_.get()) >= 0)
            av_frame_unref(frame_.get());
        ret = avcodec_send_packet(ctx_.get(), p);
    }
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
    const uint32_t method =
        out.deinterlaceFor && out.deinterlacer ? out.deinterlaceFor(w, h) : PictureDeinterlacer::None;
    bool deinterlaced = false;
    const int result = copyPlanes(out, method, deinterlaced);
    if (result == kOk && method != PictureDeinterlacer::None && !deinterlaced) {
        // Not done on the way out (another layout, or a range step between): afterwards, in place.
        out.deinterlacer->setMethod(method);
        out.deinterlacer->runInPlace(out.data, w, h);
    }
    return result;
}

// The copy itself, which also deinterlaces with deinterlaceMethod (not None) where the layout allows it;
// deinterlaced tells whether it did.
int AvVideoDecoder::copyPlanes(PlanarPicture& out, uint32_t deinterlaceMethod, bool& deinterlaced) {
    const int w = frame_->width, h = frame_->height;
    const Yv12Layout layout(w, h);
    const int cw = w / 2, ch = h / 2;
    uint8_t* y = out.data;
    uint8_t* v = y + layout.vOffset();
    uint8_t* u = y + layout.uOffset();
    const uint8_t* const* p = frame_->data;
    const int* s = frame_->linesize;
    // Full range brought to the studio range in the same pass as the copy, when asked for.
    const bool range = frame_->color_range == AVCOL_RANGE_JPEG || isJpegRangeFormat(frame_->format);
    const bool full = range && studioOutput_;
    switch (frame_->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        if (deinterlaceMethod != PictureDeinterlacer::None && !full) {
            // Copied and deinterlaced in one pass over libavcodec's planes.
            out.deinterlacer->setMethod(deinterlaceMethod);
            deinterlaced = out.deinterlacer->runFromPlanes(p[0], s[0], p[2], s[2], p[1], s[1], y, w, h);
            if (deinterlaced)
                break;
        }
        copyLuma(y, w, p[0], s[0], w, h, full);
        copyChroma(v, cw, p[2], s[2], cw, ch, full);
        copyChroma(u, cw, p[1], s[1], cw, ch, full);
        break;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        copyLuma(y, w, p[0], s[0], w, h, full);
        halveRows(v, cw, ch, p[2], s[2]);
        halveRows(u, cw, ch, p[1], s[1]);
        chromaToStudio(v, cw, 2 * ch, full);
        break;
    case AV_PIX_FMT_YUV440P:
    case AV_PIX_FMT_YUVJ440P:
        copyLuma(y, w, p[0], s[0], w, h, full);
        halveColumns(v, cw, ch, p[2], s[2]);
        halveColumns(u, cw, ch, p[1], s[1]);
        chromaToStudio(v, cw, 2 * ch, full);
        break;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        copyLuma(y, w, p[0], s[0], w, h, full);
        halveBoth(v, cw, ch, p[2], s[2]);
        halveBoth(u, cw, ch, p[1], s[1]);
        chromaToStudio(v, cw, 2 * ch, full);
        break;
    case AV_PIX_FMT_GRAY8:
        copyLuma(y, w, p[0], s[0], w, h, full);
        std::memset(v, 128, 2 * static_cast<size_t>(cw) * ch);
        break;
    default: {
        if (convertOther(out) != kOk)
            return kFailed;
        // libswscale brings the J formats to the studio range itself; a full-range flag alone it does not
        // see.
        const bool flagOnly = frame_->color_range == AVCOL_RANGE_JPEG && !isJpegRangeFormat(frame_->format);
        if (flagOnly && studioOutput_) {
            copyPlaneToStudio<true>(y, w, y, w, w, h);
            chromaToStudio(v, cw, 2 * ch, true);
        }
        out.width = w;
        out.height = h;
        out.fullRange = flagOnly && !studioOutput_;
        return kOk;
    }
    }
    out.width = w;
    out.height = h;
    out.fullRange = range && !full;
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
