/*
 * Fills both clipping tables whenever a decoder is constructed; entry i stands for i - 1024,
 * saturated to each range.
 */
#include "media/h263/H263DecoderBase.h"

namespace Vorel::codec {

H263DecoderBase::H263DecoderBase() {
    for (int i = 0; i < kClipEntries; ++i) {
        const int v = i - kClipOffset;
        clipSigned_[size_t(i)] = int16_t(v < -256 ? -256 : v > 255 ? 255 : v);
        clipPixel_[size_t(i)] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

} // namespace Vorel::codec
