// The ML-JPEG picture decoder: H.263 baseline pictures with the recorders' picture sizes, two bits of
// the picture type used for size selection and reference holding, Modified Quantization, a subset of the
// extended picture header and GOB numbers that name macroblock rows directly. Decodes into two rotating
// planar YV12 pictures inside one allocation.
#pragma once

#include "media/h263/H263BitReader.h"
#include "media/h263/H263BlockKit.h"
#include "media/h263/H263DecoderBase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vorel::codec {

class H263Decoder : public H263DecoderBase {
public:
    /// Largest width or height a picture may have; a larger requested size is not supported.
    static constexpr int32_t kMaxDimension = 4096;

    H263Decoder() = default;
    ~H263Decoder() override = default;
    H263Decoder(const H263Decoder&) = delete;
    H263Decoder& operator=(const H263Decoder&) = delete;

    int open() override;
    int decode(const uint8_t* data, int32_t length) override;
    int close() override;
    void planes(H263Planes& out) const override;
    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }

    /// The size to use; set by the adapter before every decode. 0 x 0 takes the size from the header.
    void setRequestedSize(int32_t width, int32_t height) {
        requestedWidth_ = width;
        requestedHeight_ = height;
    }

    bool isOpen() const { return open_; }
    int pictureCount() const { return pictureCount_; }
    /// A code error in the last picture (decoding resumed at the next start code).
    bool hadError() const { return error_; }
    int temporalReference() const { return temporalRef_; }
    int temporalDelta() const { return temporalDelta_; }
    int pictureType() const { return pictureType_; }
    int quantiser() const { return quant_; }
    bool modifiedQuantization() const { return modifiedQuant_; }

    /// Picture size of a source format code under a size-table selector (false: no such size).
    static bool sizeOfFormat(int code, bool secondTable, int32_t& width, int32_t& height);

private:
    struct MotionVector {
        int8_t x = 0;
        int8_t y = 0;
    };

    int parsePictureHeader();
    int fixPictureSize();
    void rotateBuffers();
    void decodePicture(int startRow);
    bool decodeMacroblock(int row, int col, bool firstLine);
    bool decodeBlock(int16_t* block, bool intra, bool coded, int quant, bool& dcOnly, uint8_t& rows);
    int readMvd();
    MotionVector predictVector(int row, int col, bool firstLine) const;
    void resync();
    bool atStartCode();

    void putIntra(int16_t* block, bool dcOnly, unsigned rows, uint8_t* dst, int stride) const;
    void addResidual(int16_t* block, bool dcOnly, unsigned rows, uint8_t* dst, int stride) const;
    void predict(const uint8_t* ref, int planeW, int planeH, int x, int y, int mvx, int mvy, int size,
                 uint8_t* dst, int stride) const;

    bool open_ = false;
    int pictureCount_ = 0;
    int32_t requestedWidth_ = 0;
    int32_t requestedHeight_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int mbCols_ = 0;
    int mbRows_ = 0;
    int32_t chromaWidth_ = 0;
    int32_t chromaHeight_ = 0;

    std::vector<uint8_t> pictures_; // two YV12 pictures of the size in use
    size_t capacityPixels_ = 0;
    uint8_t* current_ = nullptr;   // picture being decoded
    uint8_t* reference_ = nullptr; // picture predicted from
    uint8_t* output_ = nullptr;    // last decoded picture

    H263BitReader bits_;
    const h263::BlockKit& kit_ = h263::blockKit();

    // Picture layer.
    int temporalRef_ = 0;
    int temporalDelta_ = 0;
    int pictureType_ = 0; // 0 intra, 1 inter
    int quant_ = 1;
    int sourceFormat_ = 0;
    bool secondTable_ = false;
    bool referenceHold_ = false;
    int heldType_ = 0; // type of the last picture that carried the reference-hold bit, intra otherwise
    bool modifiedQuant_ = false;

    // Macroblock layer.
    std::vector<MotionVector> vectors_;
    alignas(32) int16_t blocks_[6][64];
    bool error_ = false;
};

} // namespace Vorel::codec
