/*
 * Turns a channel's deinterlace index into the deinterlacer's method and runs that method over a
 * decoded picture. The index is translated once, when it is set, so decoding only loads the
 * result. An override in the request bypasses the stored method for that picture alone.
 */
#include "media/codecs/DeinterlaceSetting.h"

#include "platform/AvVideoDecoder.h"

namespace Vorel::codec {

uint32_t DeinterlaceSetting::kitMethodOf(uint32_t index) {
    static constexpr uint32_t kTable[7] = {PictureDeinterlacer::None,        PictureDeinterlacer::Linear,
                                           PictureDeinterlacer::Blend,       PictureDeinterlacer::Median,
                                           PictureDeinterlacer::Cubic,       PictureDeinterlacer::FiveTap,
                                           PictureDeinterlacer::LineDoubling};
    return index < 7 ? kTable[index] : kTable[kDefaultIndex];
}

void DeinterlaceSetting::set(uint32_t index) {
    if (index > 6)
        index = kDefaultIndex;
    methodIndex.store(index, std::memory_order_relaxed);
    kitMethod.store(kitMethodOf(index), std::memory_order_relaxed);
}

uint32_t pictureMethod(const DeinterlaceSetting& setting, const DecodeRequest& request) {
    // Override 0 counts as a choice: it maps to None and leaves this picture untouched even when
    // the channel has a filter set.
    if (request.methodOverride >= 0 && request.methodOverride <= 6)
        return DeinterlaceSetting::kitMethodOf(static_cast<uint32_t>(request.methodOverride));
    return setting.kitMethod.load(std::memory_order_relaxed);
}

void deinterlacePicture(PictureDeinterlacer& deinterlacer, uint32_t kitMethod, DecodeRequest& request,
                        int width, int height) {
    if (kitMethod == PictureDeinterlacer::None)
        return;
    // Set before each run, since one deinterlacer serves all channels of an adapter.
    deinterlacer.setMethod(kitMethod);
    deinterlacer.runInPlace(request.output, width, height);
}

} // namespace Vorel::codec
