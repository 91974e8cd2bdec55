#pragma once

#include "display/PictureBytes.h"
#include "display/Rect.h"
#include "media/frame/FrameInfoBase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vorel::codec {
class DrVideoDecoder;
struct DecodeRequest;
} // namespace Vorel::codec

namespace Vorel {

// The sizing and bounds of one frame's decode in the pipeline, apart so that they can be checked alone.

// Largest picture side the pipeline decodes; sizes are bounded before any buffer is sized from them.
inline constexpr int maxPictureSide = 4096;
// The buffer for an unknown size (0xFFFF): a 720 x 576 picture at 2 bytes a pixel.
inline constexpr std::size_t defaultPictureBytes = 829440;

// Bytes reserved for a decoded picture of w x h: w x h x 2 in 64 bits with each side capped at 4096;
// defaultPictureBytes for an unknown size.
std::size_t decodeBufferBytes(int width, int height);

// Where the coded payload starts: after the recorder header (its length plus extra length) when the data
// begins with 0x1D15 0xFFFF, else 0. -1 when that header is damaged or its payload lies beyond the data.
long payloadOffset(const std::uint8_t* data, std::size_t size);

// The part of a decoded w x h picture that trimming keeps; false when the margins leave nothing (or
// none is set), so that the picture is shown untrimmed.
bool trimRect(int width, int height, const codec::CropRect& margins, Rect& kept);

// Decodes the request into picture, first made at least decodeBufferBytes of the announced size. A
// picture the adapter refuses as too large (it writes back the size it learned) grows it to that size once,
// sides up to maxPictureSide, and is decoded again with the announced size. True when the adapter decoded a
// picture that lies within picture; the request then holds the decoded size. False is a failed decode.
bool decodeGrowingOnce(codec::DrVideoDecoder& decoder, codec::DecodeRequest& request, PictureBytes& picture);

// Trims the decoded w x h picture in place to what the margins keep, scaled back to w x h; work is grown
// to the picture's size. Nothing happens when the margins leave nothing (trimRect false).
void trimPicture(PictureBytes& picture, int width, int height, const codec::CropRect& margins,
                 std::vector<std::uint8_t>& work);

// The ML-JPEG size code of a picture (99: the size is given explicitly).
int mlJpegSizeCode(int height, int width);

} // namespace Vorel
