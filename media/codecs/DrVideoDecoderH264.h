#pragma once
// H.264 pictures per camera channel over libavcodec. A decoder is started on a key frame and restarted
// when the picture size, the thread settings or the decoder option of its channel change.
#include "media/codecs/DeinterlaceSetting.h"
#include "media/codecs/DrVideoDecoder.h"
#include "platform/AvVideoDecoder.h"
#include "platform/PictureDeinterlacer.h"

#include <memory>
#include <vector>

namespace Vorel::codec {

class DrVideoDecoderH264 : public DrVideoDecoder {
public:
    // The code stored through DecodeRequest::errorCode when an inter frame would have to start a decoder.
    static constexpr int32_t kNotInitialised = AvVideoDecoder::kNotInitialised;

    explicit DrVideoDecoderH264(int32_t channelCount);
    ~DrVideoDecoderH264() override;

    // -1 means every channel; another index outside the range does nothing.
    bool resetChannel(int32_t channel) override;
    void closeChannel(int32_t channel) override;
    bool decode(DecodeRequest& request) override;
    void setSpecialFrame(int32_t channel, bool on) override;
    void setStackedFields(int32_t channel, bool on) override;
    void setFrameType(int32_t channel, uint8_t type) override;
    void setDeinterlaceMethod(int32_t channel, uint32_t index) override;
    void setThreadCount(int32_t channel, int32_t count) override;
    void setDecoderOption(int32_t channel, bool on) override;
    void setSingleThread(int32_t channel, int32_t value, bool force) override;
    int32_t singleThread(int32_t channel) const override;
    bool deinterlaced(int32_t channel) const override;

    // Settings as stored, for the tests.
    int32_t threadCount(int32_t channel) const {
        return validChannel(channel) ? ch_[channel].threadCount : -1;
    }
    bool reinitialisePending(int32_t channel) const { return validChannel(channel) && ch_[channel].reinit; }
    // Slice threads of the running decoder, 0 when none runs.
    int32_t decoderThreads(int32_t channel) const {
        return validChannel(channel) ? ch_[channel].decoder->threadCount() : 0;
    }

    // Interleaves a picture whose first field fills its upper half and whose second field fills its lower
    // half (rows 2k from k, rows 2k + 1 from height / 2 + k); public for the tests.
    void weaveStackedFields(uint8_t* picture, int w, int h);

private:
    struct Channel {
        bool specialFrame = false;
        bool stackedFields = false;
        uint8_t frameType = 0;
        int32_t singleThread = 0;
        bool reinit = true;
        bool decoderOption = true;
        int32_t threadCount = 0;
        DeinterlaceSetting deinterlace;
        std::unique_ptr<AvVideoDecoder> decoder;
        int32_t decoderSingleThread = 0; // the setting the decoder was started with
    };

    void drainAndClose(Channel& c);
    template <class F>
    void forChannels(int32_t channel, F f);

    std::vector<Channel> ch_;
    PictureDeinterlacer deinterlacer_;
    std::vector<uint8_t> rgbStacked_; // weave temporaries, kept between pictures
    std::vector<uint8_t> rgbWoven_;
};

} // namespace Vorel::codec
