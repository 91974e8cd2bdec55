#pragma once
// The decoder adapters' common interface: one coded picture of one camera channel into a caller's
// buffer. Each adapter keeps independent decoder state per channel, so the cameras' streams never mix.
// Adapters report every failure as false and never throw.
#include "media/codecs/DecodeRequest.h"

#include <cstdint>

namespace Vorel::codec {

class DrVideoDecoder {
public:
    // A count below 1 becomes 1; channels are addressed 0 to count - 1.
    explicit DrVideoDecoder(int32_t channelCount) : count_(channelCount > 0 ? channelCount : 1) {}
    virtual ~DrVideoDecoder() = default;
    DrVideoDecoder(const DrVideoDecoder&) = delete;
    DrVideoDecoder& operator=(const DrVideoDecoder&) = delete;

    // Setters given a channel outside the range do nothing unless an adapter documents "all".
    virtual bool resetChannel(int32_t channel) = 0;
    virtual void closeChannel(int32_t channel) = 0;
    virtual bool decode(DecodeRequest& request) = 0;
    virtual void setSpecialFrame(int32_t /*channel*/, bool /*on*/) {}
    virtual void setMpeg4Switch(int32_t /*channel*/, bool /*on*/) {}
    virtual void setFieldPair(bool /*on*/) {}
    virtual void setStackedFields(int32_t /*channel*/, bool /*on*/) {}
    virtual void setFrameType(int32_t /*channel*/, uint8_t /*type*/) {}
    virtual void setDeinterlaceMethod(int32_t /*channel*/, uint32_t /*index*/) {}
    virtual void setThreadCount(int32_t /*channel*/, int32_t /*count*/) {}
    virtual void setDecoderOption(int32_t /*channel*/, bool /*on*/) {}
    virtual void setSingleThread(int32_t /*channel*/, int32_t /*value*/, bool /*force*/) {}
    virtual int32_t singleThread(int32_t /*channel*/) const { return -1; }
    virtual bool deinterlaced(int32_t /*channel*/) const { return false; }

    int32_t channelCount() const { return count_; }

protected:
    bool validChannel(int32_t channel) const { return channel >= 0 && channel < count_; }

    int32_t count_;
};

} // namespace Vorel::codec
