/*
 * Finds the coded picture inside an ML-JPEG payload, decodes it with an H263Decoder and writes it
 * out as YV12 or RGB. locatePicture runs first and settles the picture's bytes, size, field number
 * and VBI value; decode then checks size and buffer, picks a slot, and copies or converts the
 * planes. Each channel has two slots, the upper half of slots_ serving second fields, so the two
 * fields keep separate decoder state. Pictures decoded at 128 lines are delivered as 120.
 */
#include "media/codecs/DrVideoDecoderMLJPEG.h"

#include "media/frame/CodecInfo.h"
#include "media/picture/YuvPicture.h"
#include "platform/AvVideoDecoder.h"

#include <cstring>

namespace Vorel::codec {

namespace {

constexpr char kBadCodecInfo[] = "Failed in CodecInfo valid check!";
constexpr char kBadVideoPlane[] = "Failed in VideoPlane valid check!";
constexpr char kBadVbiPlane[] = "Failed in VBIPlane valid check!";
constexpr char kNoPlaneData[] = "No Plane Data!";
constexpr char kBadDataPlane[] = "Failed in DataPlane valid check!";

// Recorders pad 120-line pictures to whole macroblocks.
constexpr int kPaddedHeight = 128, kShownHeight = 120;

} // namespace

void DrVideoDecoderMLJPEG::sizeOfCode(uint16_t code, int& w, int& h) {
    struct Size {
        uint16_t code;
        int w, h;
    };
    static constexpr Size kSizes[] = {
        {0, 160, 128},  {1, 320, 240},  {2, 640, 480},  {3, 640, 240},  {4, 320, 224},        {5, 640, 224},
        {6, 640, 448},  {7, 320, 256},  {8, 640, 256},  {9, 640, 512},  {10, 176, 128},       {11, 352, 240},
        {12, 704, 240}, {13, 704, 480}, {14, 176, 144}, {15, 352, 288}, {16, 704, 288},       {17, 704, 576},
        {20, 672, 224}, {21, 672, 256}, {22, 336, 224}, {23, 336, 256}, {24, 0xFFFF, 0xFFFF}, {25, 672, 448},
    };
    for (const Size& s : kSizes) {
        if (s.code == code) {
            w = s.w;
            h = s.h;
            return;
        }
    }
    // Codes missing from the table, such as 18, fall back to 640x480.
    w = 640;
    h = 480;
}

DrVideoDecoderMLJPEG::DrVideoDecoderMLJPEG(int32_t channelCount)
    : DrVideoDecoder(channelCount), slots_(2 * static_cast<size_t>(count_)) {
    for (auto& s : slots_) {
        s.decoder = std::make_unique<H263Decoder>();
        s.decoder->open();
    }
}

DrVideoDecoderMLJPEG::~DrVideoDecoderMLJPEG() {
    for (auto& s : slots_)
        s.decoder->close();
}

bool DrVideoDecoderMLJPEG::resetChannel(int32_t channel) {
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (validChannel(channel) && i != static_cast<size_t>(channel))
            continue;
        // decode refuses a size of 0, so a cleared slot matches no picture and its decoder is
        // closed and reopened on next use.
        slots_[i].width = slots_[i].height = 0;
    }
    return true;
}

void DrVideoDecoderMLJPEG::closeChannel(int32_t) {}

bool DrVideoDecoderMLJPEG::locatePicture(const DecodeRequest& r, const uint8_t*& picture, size_t& length,
                                         int& w, int& h, uint16_t& field, uint16_t& vbi) {
    const uint8_t* data = r.data;
    const size_t size = static_cast<size_t>(r.length);
    auto sizeFromCode = [&] {
        if (r.sizeCode == DecodeRequest::kSizeFromRequest) {
            w = r.width;
            // The decoder has to be given the coded height, so 120 becomes 128 here; decode cuts
            // the extra lines off again.
            h = r.height == kShownHeight ? kPaddedHeight : r.height;
        } else {
            sizeOfCode(r.sizeCode, w, h);
        }
    };
    field = 0;
    vbi = 0;
    // The first two bytes are read low byte first, so 0x34 0x12 would compare as 0x1234. Four
    // bytes are required because the bare form skips a 4-byte prefix; with exactly four, the
    // length becomes 0 and decode refuses it.
    if (size >= 4 && (data[0] | data[1] << 8) == CodecInfo::kMagic) {
        const CodecInfo info(data, size);
        if (info.count() == 0) { // a bare picture behind a 4-byte prefix
            picture = data + 4;
            length = size - 4;
            sizeFromCode();
            return true;
        }
        if (!info.isValid()) {
            failure_ = kBadCodecInfo;
            return false;
        }
        const auto video = info.videoPlane();
        if (!video || !video->isValid()) {
            failure_ = kBadVideoPlane;
            return false;
        }
        // The plane's own size is used here, whatever the request says.
        w = video->width();
        h = video->height();
        field = video->fieldNumber();
        // The VBI plane is optional: without one vbi stays 0, a condition for decode to treat the
        // picture as a second field.
        if (const auto vbiPlane = info.vbiPlane()) {
            if (!vbiPlane->isValid()) {
                failure_ = kBadVbiPlane;
                return false;
            }
            vbi = vbiPlane->value();
        }
        const auto dataPlane = video->dataPlane();
        if (!dataPlane) {
            failure_ = kNoPlaneData;
            return false;
        }
        if (!dataPlane->isValid()) {
            failure_ = kBadDataPlane;
            return false;
        }
        picture = dataPlane->picture();
        length = dataPlane->pictureLength();
        return picture != nullptr;
    }
    // decode has ruled out an empty payload, so data[0] can be read.
    const size_t skip = data[0] == 0x38 ? 1 : 0; // "8" in front of the picture
    picture = data + skip;
    length = size - skip;
    sizeFromCode();
    return true;
}

// Each row after the first becomes the mean, rounded down, of itself and the
// row above as it was before the pass: the second field's lines are blended
// with the first field's.
void DrVideoDecoderMLJPEG::averageFieldLines(uint8_t* data, int rowBytes, int rows) {
    // Runs bottom to top so that the row above is still unblended when it is read. A column of 10,
    // 20, 40 becomes 10, 15, 30; going down, the last value would be 27.
    for (int y = rows - 1; y > 0; --y) {
        uint8_t* cur = data + static_cast<size_t>(y) * rowBytes;
        const uint8_t* above = cur - rowBytes;
        for (int x = 0; x < rowBytes; ++x)
            cur[x] = static_cast<uint8_t>((cur[x] + above[x]) >> 1);
    }
}

bool DrVideoDecoderMLJPEG::decode(DecodeRequest& r) {
    failure_ = nullptr;
    if (!validChannel(r.channel) || !r.data || r.length <= 0 || !r.output)
        return false;
    const uint8_t* picture = nullptr;
    size_t length = 0;
    int w = 0, h = 0;
    uint16_t field = 0, vbi = 0;
    if (!locatePicture(r, picture, length, w, h, field, vbi) || length == 0)
        return false;
    if (w <= 0 || h <= 0 || w > H263Decoder::kMaxDimension || h > H263Decoder::kMaxDimension)
        return false;
    const bool rgb = r.outputKind == DecodeRequest::kOutputRgb24;
    if (!rgb && r.outputKind != DecodeRequest::kOutputYv12)
        return false;
    // Counts all decoded rows, even those not shown: 160x128 needs 61440 bytes as RGB, since the
    // conversion writes the padding too.
    const size_t need = rgb ? 3 * static_cast<size_t>(w) * h : yv12Size(w, h);
    if (need > r.outputCapacity) {
        // Written back so that the caller can grow its buffer and ask again.
        r.width = static_cast<uint16_t>(w);
        // The decoded height, 128 rather than 120, so that a buffer grown to it passes the check
        // next time.
        r.height = static_cast<uint16_t>(h);
        return false;
    }

    const bool secondField = fieldPair_ && field == 1 && vbi == 0;
    // With 4 channels, a second field on channel 1 uses slot 5 and an ordinary picture slot 1.
    Slot& slot = slots_[secondField ? static_cast<size_t>(count_) + r.channel : r.channel];
    if (slot.width != w || slot.height != h) {
        slot.decoder->close();
        slot.decoder->open();
        slot.width = static_cast<uint16_t>(w);
        slot.height = static_cast<uint16_t>(h);
    }
    H263Decoder& dec = *slot.decoder;
    dec.setRequestedSize(w, h);
    // A failed decode leaves nothing sound to copy.
    if (dec.decode(picture, static_cast<int32_t>(length)) != kH263Ok)
        return false;
    H263Planes planes;
    dec.planes(planes);
    const int dw = dec.width(), dh = dec.height();
    // The copies below are computed from w and h; with another decoded size they would read the
    // wrong bytes.
    if (!planes.y || dw != w || dh != h)
        return false;
    const Yv12Layout decoded(w, h);
    const int shownH = h == kPaddedHeight ? kShownHeight : h;
    r.width = static_cast<uint16_t>(w);
    r.height = static_cast<uint16_t>(shownH);
    r.fieldNumber = field;
    r.vbiValue = vbi;

    if (rgb) {
        // The conversion reads the picture as one block: Y, then V, then U.
        if (planes.v != planes.y + decoded.vOffset() || planes.u != planes.y + decoded.uOffset())
            return false;
        Vorel::yuv420ToRgb24Full(w, h, r.output, planes.y);
        const int rowBytes = 3 * w;
        // Done before the flip, while the row above in memory is still the line above in the
        // picture.
        if (secondField)
            averageFieldLines(r.output, rowBytes, shownH);
        if (!r.keepOrientation) {
            row_.resize(static_cast<size_t>(rowBytes));
            // Swaps rows from both ends to put the bottom line first: 120 lines take 60 swaps,
            // starting with rows 0 and 119. An odd middle row stays put.
            for (int i = 0; i < shownH / 2; ++i) {
                uint8_t* a = r.output + static_cast<size_t>(i) * rowBytes;
                uint8_t* b = r.output + static_cast<size_t>(shownH - 1 - i) * rowBytes;
                std::memcpy(row_.data(), a, rowBytes);
                std::memcpy(a, b, rowBytes);
                std::memcpy(b, row_.data(), rowBytes);
            }
        }
        return true;
    }

    // The output is laid out for the shown height, so the chroma moves: at 160x128, V follows
    // 20480 luma bytes in the decoder but 19200 in the output. Hence three separate copies.
    const Yv12Layout shown(w, shownH);
    const int cw = w / 2, ch = shownH / 2;
    uint8_t* y = r.output;
    uint8_t* v = y + shown.vOffset();
    uint8_t* u = y + shown.uOffset();
    std::memcpy(y, planes.y, static_cast<size_t>(w) * shownH);
    std::memcpy(v, planes.v, static_cast<size_t>(cw) * ch);
    std::memcpy(u, planes.u, static_cast<size_t>(cw) * ch);
    // Blended in the output, which leaves the decoder's own planes as decoded. Each chroma plane
    // is blended over its own rows, half as many as the luma has.
    if (secondField) {
        averageFieldLines(y, w, shownH);
        averageFieldLines(v, cw, ch);
        averageFieldLines(u, cw, ch);
    }
    return true;
}

} // namespace Vorel::codec
