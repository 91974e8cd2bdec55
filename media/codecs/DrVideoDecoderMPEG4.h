#pragma once
// MPEG-4 part 2 pictures per camera channel over libavcodec. When the caller does not know the picture
// size, key frames carry it in their video object layer header.
#include "media/codecs/DeinterlaceSetting.h"
#include "media/codecs/DrVideoDecoder.h"
#include "platform/AvVideoDecoder.h"
#include "platform/PictureDeinterlacer.h"

#include <memory>
#include <vector>

namespace Vorel::codec {

class DrVideoDecoderMPEG4 : public DrVideoDecoder {
public:
    explicit DrVideoDecoderMPEG4(int32_t channelCount);
    ~DrVideoDecoderMPEG4() override;

    // Outside the range: every channel.
    bool resetChannel(int32_t channel) override;
    void closeChannel(int32_t channel) override;
    bool decode(DecodeRequest& request) override;
    void setSpecialFrame(int32_t channel, bool on) override;
    void setMpeg4Switch(int32_t channel, bool on) override;
    void setFrameType(int32_t channel, uint8_t type) override;
    void setDeinterlaceMethod(int32_t channel, uint32_t index) override;
    bool deinterlaced(int32_t channel) const override;

    // The size remembered from the channel's stream (0 x 0 when none); for the tests.
    int probedWidth(int32_t channel) const { return validChannel(channel) ? ch_[channel].probedWidth : 0; }
    int probedHeight(int32_t channel) const { return validChannel(channel) ? ch_[channel].probedHeight : 0; }

private:
    struct Channel {
        uint16_t probedWidth = 0;
        uint16_t probedHeight = 0;
        uint8_t frameType = 0;
        bool specialFrame = false;
        bool mpeg4Switch = false;
        int32_t objectType = 0; // the stream's last video_object_type_indication
        DeinterlaceSetting deinterlace;
        std::unique_ptr<AvVideoDecoder> decoder;
        bool decoderSwitch = false; // the switch the decoder was started with
    };

    void probeSize(int32_t channel, const DecodeRequest& request);
    void closeOne(Channel& c);

    std::vector<Channel> ch_;
    PictureDeinterlacer deinterlacer_;
};

} // namespace Vorel::codec
