#pragma once
// The decode path the library-backed adapters (MPEG-4, H.264, JPEG) share once their channel's decoder
// runs: one packet in, its picture into the request's buffer, the size written back, and deinterlacing
// decided and applied.
#include "media/codecs/DecodeRequest.h"
#include "media/codecs/DeinterlaceSetting.h"
#include "platform/AvVideoDecoder.h"
#include "platform/PictureDeinterlacer.h"

namespace Vorel::codec {

// What finishLibraryPicture does after a decode, given to decodeLibraryPicture so that it happens as the
// picture is copied out of the decoder (one pass over the picture instead of two).
struct LibraryPictureFinish {
    DeinterlaceSetting& setting;
    PictureDeinterlacer& deinterlacer;
    bool (*interlacedSize)(int width, int height); // the adapter's rule for pictures of unstated scan
};

// Decodes the request's packet into its output. With askAgain, a decoder that holds the picture back
// (kMoreData) is asked once more. On success the request's width and height are the picture's. With
// finish, the picture is also finished as finishLibraryPicture would (for adapters with no step between).
// Returns the decoder's code (AvVideoDecoder::kOk on success).
int decodeLibraryPicture(AvVideoDecoder& decoder, DecodeRequest& request, bool askAgain,
                         const LibraryPictureFinish* finish = nullptr);

// After a successful decode: the picture is deinterlaced when the request says interlaced, or when it
// does not say progressive and the adapter's rule holds for the picture's size (interlacedSize); the
// choice is noted in the channel's setting.
void finishLibraryPicture(DeinterlaceSetting& setting, PictureDeinterlacer& deinterlacer,
                          DecodeRequest& request, bool interlacedSize);

} // namespace Vorel::codec
