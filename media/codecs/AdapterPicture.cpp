#include "media/codecs/AdapterPicture.h"

namespace Vorel::codec {

namespace {

bool deinterlaceApplies(const DecodeRequest& r, bool interlacedSize) {
    return r.interlaced || (!r.progressive && interlacedSize);
}

} // namespace

int decodeLibraryPicture(AvVideoDecoder& decoder, DecodeRequest& r, bool askAgain,
                         const LibraryPictureFinish* finish) {
    PlanarPicture pic{r.output, r.outputCapacity, 0, 0};
    if (finish) {
        // Decided with the decoded size, as finishLibraryPicture decides it, and noted in the setting.
        pic.deinterlacer = &finish->deinterlacer;
        pic.deinterlaceFor = [&r, finish](int width, int height) {
            const bool apply = deinterlaceApplies(r, finish->interlacedSize(width, height));
            finish->setting.applied.store(apply, std::memory_order_relaxed);
            return apply ? pictureMethod(finish->setting, r)
                         : static_cast<uint32_t>(PictureDeinterlacer::None);
        };
    }
    // Every picture leaves the adapters in the studio range: full-range samples read as studio range show
    // too much contrast and saturation, clipped at both ends. The step rides on the copy out.
    decoder.setStudioOutput(true);
    int code = decoder.decode(r.data, static_cast<size_t>(r.length), pic);
    if (code == AvVideoDecoder::kMoreData && askAgain)
        code = decoder.receive(pic);
    if (code == AvVideoDecoder::kPictureTooLarge) {
        // Written back so that the caller can grow its buffer and ask again.
        r.width = static_cast<uint16_t>(pic.width);
        r.height = static_cast<uint16_t>(pic.height);
    }
    if (code != AvVideoDecoder::kOk)
        return code;
    r.width = static_cast<uint16_t>(pic.width);
    r.height = static_cast<uint16_t>(pic.height);
    return code;
}

void finishLibraryPicture(DeinterlaceSetting& setting, PictureDeinterlacer& deinterlacer, DecodeRequest& r,
                          bool interlacedSize) {
    const bool apply = deinterlaceApplies(r, interlacedSize);
    setting.applied.store(apply, std::memory_order_relaxed);
    if (apply)
        deinterlacePicture(deinterlacer, pictureMethod(setting, r), r, r.width, r.height);
}

} // namespace Vorel::codec
