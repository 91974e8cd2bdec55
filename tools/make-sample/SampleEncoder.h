#pragma once
// One libavcodec encoder with its frame and packet, as both sample encoders use it: found by name,
// configured by the caller, opened, and fed one frame for one packet.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/AvHandles.h"

namespace Vorel::sample {

class SampleEncoder {
public:
    SampleEncoder() = default;
    ~SampleEncoder();
    SampleEncoder(const SampleEncoder&) = delete;
    SampleEncoder& operator=(const SampleEncoder&) = delete;

    // Finds the encoder, lets configure set the context before it is opened and configureFrame set the
    // frame's format fields before its buffer is allocated. False, with error() saying why and nothing
    // left open, on any failure.
    bool open(const char* name, const std::function<void(AVCodecContext&)>& configure,
              const std::function<void(AVFrame&, const AVCodecContext&)>& configureFrame);
    bool isOpen() const { return ctx_ != nullptr; }
    const std::string& error() const { return error_; }

    AVCodecContext* context() const { return ctx_.get(); }
    // The frame to fill, writable (false when it cannot be made so).
    AVFrame* writableFrame();
    // Sends the frame filled for pts and receives its packet: out gets the packet's bytes, key its key flag.
    bool encode(int64_t pts, std::vector<uint8_t>& out, bool& key);

private:
    void close();

    codec::AvCodecContextPtr ctx_;
    codec::AvFramePtr frame_;
    codec::AvPacketPtr packet_;
    std::string error_;
};

} // namespace Vorel::sample
