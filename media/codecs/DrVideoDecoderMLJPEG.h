#pragma once
// ML-JPEG pictures (the recorders' H.263 variant) per camera channel over our
// own picture decoder. Each channel has a second decoder for the second fields
// of field-pair frames.
#include "media/codecs/DrVideoDecoder.h"
#include "media/h263/H263Decoder.h"

#include <memory>
#include <vector>

namespace Vorel::codec {

class DrVideoDecoderMLJPEG : public DrVideoDecoder {
public:
    explicit DrVideoDecoderMLJPEG(int32_t channelCount);
    ~DrVideoDecoderMLJPEG() override;

    // Forgets the size remembered for decoder slot `channel` (every slot when
    // outside the range).
    bool resetChannel(int32_t channel) override;
    void closeChannel(int32_t channel) override;
    bool decode(DecodeRequest& request) override;
    void setFieldPair(bool on) override { fieldPair_ = on; }

    // Picture size of an ML-JPEG size code (0xFFFF x 0xFFFF for code 24, 640 x
    // 480 for unknown codes).
    static void sizeOfCode(uint16_t code, int& width, int& height);

    // Why the last decode failed when the payload's container was damaged, else
    // null.
    const char* failureText() const { return failure_; }

private:
    struct Slot {
        std::unique_ptr<H263Decoder> decoder;
        uint16_t width = 0;
        uint16_t height = 0;
    };

    bool locatePicture(const DecodeRequest& r, const uint8_t*& picture, size_t& length, int& w, int& h,
                       uint16_t& field, uint16_t& vbi);
    void averageFieldLines(uint8_t* data, int rowBytes, int rows);

    std::vector<Slot> slots_;  // channel i, then the second fields of channel i at count + i
    std::vector<uint8_t> row_; // row exchange for bottom-up RGB
    bool fieldPair_ = false;
    const char* failure_ = nullptr;
};

} // namespace Vorel::codec
