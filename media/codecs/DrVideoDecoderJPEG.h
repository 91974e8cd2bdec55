#pragma once
// Motion JPEG pictures per camera channel over libavcodec; 4:2:2, 4:4:4 and grey pictures come out as
// 4:2:0 like every other codec.
#include "media/codecs/DeinterlaceSetting.h"
#include "media/codecs/DrVideoDecoder.h"
#include "platform/AvVideoDecoder.h"
#include "platform/PictureDeinterlacer.h"

#include <memory>
#include <vector>

namespace Vorel::codec {

class DrVideoDecoderJPEG : public DrVideoDecoder {
public:
    explicit DrVideoDecoderJPEG(int32_t channelCount);
    ~DrVideoDecoderJPEG() override;

    bool resetChannel(int32_t channel) override;
    // Outside the range: every channel.
    void closeChannel(int32_t channel) override;
    bool decode(DecodeRequest& request) override;
    void setFrameType(int32_t channel, uint8_t type) override;
    void setDeinterlaceMethod(int32_t channel, uint32_t index) override;
    bool deinterlaced(int32_t channel) const override;

private:
    struct Channel {
        uint8_t frameType = 0; // kept, not consulted: every JPEG picture stands alone
        DeinterlaceSetting deinterlace;
        std::unique_ptr<AvVideoDecoder> decoder;
    };

    std::vector<Channel> ch_;
    PictureDeinterlacer deinterlacer_;
};

} // namespace Vorel::codec
