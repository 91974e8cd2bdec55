/*
 * Frees libav objects when their owning smart pointers let go.
 */
#include "platform/AvHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace Vorel::codec {

void AvCodecContextFree::operator()(AVCodecContext* context) const {
    // Takes the pointer's address and nulls it, here just the parameter copy; sws_freeContext
    // takes the pointer itself.
    avcodec_free_context(&context);
}

void AvFrameFree::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

void AvPacketFree::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}

void SwsContextFree::operator()(SwsContext* context) const {
    sws_freeContext(context);
}

} // namespace Vorel::codec
