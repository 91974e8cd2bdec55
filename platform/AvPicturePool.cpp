#include "platform/AvPicturePool.h"

#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

namespace Vorel::codec {

namespace {

// Alignment of each plane's start: the widest vector unit libavcodec may use on its rows.
constexpr std::size_t kPlaneAlign = 64;
// The buffer's size lives in front of its data (the release callback gets only the data pointer).
constexpr std::size_t kHeader = 64;
// Slack after each plane, as libavcodec's own allocator leaves it (its readers may run a little past).
constexpr std::size_t kPlaneSlack = 16 + kPlaneAlign;

std::size_t roundUp(std::size_t v, std::size_t a) {
    return (v + a - 1) / a * a;
}

} // namespace

AvPicturePool& AvPicturePool::shared() {
    // Never destroyed: pictures may still be released while the process exits.
    static AvPicturePool* const pool = new AvPicturePool;
    return *pool;
}

AVBufferRef* AvPicturePool::take(std::size_t bytes) {
    if (bytes == 0 || bytes > static_cast<std::size_t>(INT_MAX) - kHeader)
        return nullptr;
    std::uint8_t* block = nullptr;
    {
        std::lock_guard lock(mutex_);
        // The most recently released buffer of this size: its pages are the likeliest still in cache.
        for (std::size_t i = idle_.size(); i-- > 0;) {
            if (idle_[i].bytes == bytes) {
                block = idle_[i].block;
                idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        if (block)
            ++inUse_;
    }
    if (!block) {
        // Zeroed, as libavcodec's own pool makes them: a damaged stream may show parts never decoded.
        block = static_cast<std::uint8_t*>(av_mallocz(kHeader + bytes));
        if (!block)
            return nullptr;
        std::memcpy(block, &bytes, sizeof bytes);
        std::lock_guard lock(mutex_);
        ++made_;
        ++inUse_;
    }
    AVBufferRef* ref = av_buffer_create(block + kHeader, bytes, &AvPicturePool::release, this, 0);
    if (!ref)
        giveBack(block, bytes);
    return ref;
}

void AvPicturePool::release(void* opaque, std::uint8_t* data) {
    std::uint8_t* block = data - kHeader;
    std::size_t bytes = 0;
    std::memcpy(&bytes, block, sizeof bytes);
    static_cast<AvPicturePool*>(opaque)->giveBack(block, bytes);
}

void AvPicturePool::giveBack(std::uint8_t* block, std::size_t bytes) {
    std::uint8_t* drop = nullptr;
    {
        std::lock_guard lock(mutex_);
        --inUse_;
        if (idle_.size() >= kKeepIdle) {
            // The oldest idle buffer goes: a size no longer decoded ages out this way too.
            drop = idle_.front().block;
            idle_.erase(idle_.begin());
        }
        idle_.push_back({block, bytes});
    }
    av_free(drop);
}

AvPicturePool::Counts AvPicturePool::counts() const {
    std::lock_guard lock(mutex_);
    return {inUse_, idle_.size(), made_};
}

int AvPicturePool::getBuffer2(AVCodecContext* context, AVFrame* frame, int flags) {
    if (!context->codec || !(context->codec->capabilities & AV_CODEC_CAP_DR1) || context->hw_frames_ctx)
        return avcodec_default_get_buffer2(context, frame, flags);
    const auto format = static_cast<AVPixelFormat>(frame->format);
    int w = frame->width, h = frame->height;
    if (w <= 0 || h <= 0 ||
        av_image_check_size(static_cast<unsigned>(w), static_cast<unsigned>(h), 0, nullptr) < 0)
        return AVERROR(EINVAL);
    int strideAlign[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(context, &w, &h, strideAlign);
    // Widen until every plane's row length is a multiple of its alignment, as libavcodec's own allocator
    // does (planes' rows stay in proportion).
    int linesize[4] = {};
    for (int tries = 0;; ++tries) {
        if (av_image_fill_linesizes(linesize, format, w) < 0 || tries > 16)
            return AVERROR(EINVAL);
        bool unaligned = false;
        for (int i = 0; i < 4; ++i)
            if (strideAlign[i] > 0 && linesize[i] % strideAlign[i] != 0)
                unaligned = true;
        if (!unaligned)
            break;
        w += w & ~(w - 1);
    }
    ptrdiff_t strides[4];
    for (int i = 0; i < 4; ++i)
        strides[i] = linesize[i];
    size_t planeBytes[4] = {};
    if (av_image_fill_plane_sizes(planeBytes, format, h, strides) < 0)
        return AVERROR(EINVAL);
    std::size_t offsets[4] = {};
    std::size_t total = 0;
    for (int i = 0; i < 4; ++i) {
        if (!planeBytes[i])
            continue;
        offsets[i] = total;
        total = roundUp(total + planeBytes[i] + kPlaneSlack, kPlaneAlign);
    }
    if (total == 0 || total > static_cast<std::size_t>(INT_MAX) / 2)
        return AVERROR(EINVAL);
    AVBufferRef* buffer = shared().take(total);
    if (!buffer)
        return AVERROR(ENOMEM);
    std::memset(frame->data, 0, sizeof frame->data);
    std::memset(frame->linesize, 0, sizeof frame->linesize);
    frame->buf[0] = buffer;
    for (int i = 0; i < 4; ++i) {
        if (!planeBytes[i])
            continue;
        frame->data[i] = buffer->data + offsets[i];
        frame->linesize[i] = linesize[i];
    }
    frame->extended_data = frame->data;
    return 0;
}

} // namespace Vorel::codec
