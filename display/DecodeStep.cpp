#include "display/DecodeStep.h"

#include "media/RecorderFrameHeader.h"

#include <algorithm>

namespace Vorel {

std::size_t decodeBufferBytes(int width, int height) {
    if (width == 0xFFFF || height == 0xFFFF)
        return defaultPictureBytes;
    const std::uint64_t w = std::clamp(width, 0, maxPictureSide);
    const std::uint64_t h = std::clamp(height, 0, maxPictureSide);
    return static_cast<std::size_t>(w * h * 2);
}

long payloadOffset(const std::uint8_t* data, std::size_t size) {
    if (!codec::isRecorderFrameHeader(data, size))
        return 0;
    codec::RecorderFrameHeader header;
    if (header.read(data, size) != codec::RecorderFrameHeader::Result::Valid)
        return -1;
    const std::size_t offset = header.payloadOffset();
    return offset <= size ? static_cast<long>(offset) : -1;
}

bool trimRect(int width, int height, const codec::CropRect& m, Rect& kept) {
    if (m.left == 0 && m.top == 0 && m.right == 0 && m.bottom == 0)
        return false;
    if (m.left < 0 || m.top < 0 || m.right < 0 || m.bottom < 0)
        return false;
    const long long w = static_cast<long long>(width) - m.left - m.right;
    const long long h = static_cast<long long>(height) - m.top - m.bottom;
    if (w < 2 || h < 2)
        return false;
    kept = Rect::sized(m.left, m.top, static_cast<int>(w), static_cast<int>(h));
    return true;
}

int mlJpegSizeCode(int height, int width) {
    struct Entry {
        int w, h, code;
    };
    static constexpr Entry table[] = {
        {160, 120, 0},  {320, 240, 1},  {640, 480, 2},  {640, 240, 3},  {320, 224, 4},        {640, 224, 5},
        {640, 448, 6},  {320, 256, 7},  {640, 256, 8},  {640, 512, 9},  {176, 128, 10},       {352, 240, 11},
        {704, 240, 12}, {704, 480, 13}, {176, 144, 14}, {352, 288, 15}, {704, 288, 16},       {704, 576, 17},
        {672, 224, 20}, {672, 256, 21}, {336, 224, 22}, {672, 448, 25}, {0xFFFF, 0xFFFF, 24},
    };
    for (const Entry& e : table)
        if (e.w == width && e.h == height)
            return e.code;
    return 99;
}

} // namespace Vorel
