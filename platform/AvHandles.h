#pragma once
// Owners of libav objects: each pointer is freed by its own libav function when the owner lets go. The
// libav headers stay out of this one; the free functions are called in AvHandles.cpp.

#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace Vorel::codec {

struct AvCodecContextFree {
    void operator()(AVCodecContext* context) const; // avcodec_free_context
};
struct AvFrameFree {
    void operator()(AVFrame* frame) const; // av_frame_free
};
struct AvPacketFree {
    void operator()(AVPacket* packet) const; // av_packet_free
};
struct SwsContextFree {
    void operator()(SwsContext* context) const; // sws_freeContext
};

using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextFree>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextFree>;

} // namespace Vorel::codec
