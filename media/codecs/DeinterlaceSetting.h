#pragma once
// Per-channel deinterlace choice of the MPEG-4, JPEG and H.264 adapters, and the deinterlacing step
// they share. The user-interface thread changes the method while the decoding thread reads it, once
// per picture.
#include "media/codecs/DecodeRequest.h"
#include "platform/PictureDeinterlacer.h"

#include <atomic>
#include <cstdint>

namespace Vorel::codec {

struct DeinterlaceSetting {
    static constexpr uint32_t kDefaultIndex = 1;

    std::atomic<uint32_t> methodIndex{kDefaultIndex};
    std::atomic<uint32_t> kitMethod{kitMethodOf(kDefaultIndex)};
    std::atomic<bool> applied{false};

    // Index 0..6 to the deinterlacer's method: 0 none, 1..5 the five filters, 6 line doubling.
    static uint32_t kitMethodOf(uint32_t index);
    // An index above 6 becomes the default.
    void set(uint32_t index);
};

// Deinterlaces the picture in request.output (width x height, YV12) in place: only the rows the method
// changes are written, and nothing is allocated per picture. Nothing happens for method 0.
void deinterlacePicture(PictureDeinterlacer& deinterlacer, uint32_t kitMethod, DecodeRequest& request,
                        int width, int height);

// The method for this picture: the request's override when it is 0..6, else the channel's.
uint32_t pictureMethod(const DeinterlaceSetting& setting, const DecodeRequest& request);

} // namespace Vorel::codec
