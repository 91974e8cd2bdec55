/*
 * Sizes the buffer for one frame's decode, runs the decode and optionally trims the result.
 * decodeGrowingOnce reserves room from the announced size and, if the decoder fails but reports a
 * larger picture, enlarges the buffer and tries a second time. trimPicture then scales the part
 * chosen by trimRect back to full size through a work buffer. Sides are bounded before they size a
 * decode buffer, so a damaged frame cannot demand unlimited memory.
 */
#include "display/DecodeStep.h"

#include "media/codecs/DrVideoDecoder.h"
#include "media/frame/RecorderFrameHeader.h"
#include "media/picture/YuvPicture.h"
#include "platform/Yv12Layout.h"

#include <algorithm>
#include <cstring>

namespace Vorel {

std::size_t decodeBufferBytes(int width, int height) {
    // Tested before the clamp, which would turn 0xFFFF into 4096 and reserve 33554432 bytes when
    // both sides are unknown.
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
    // An offset equal to size passes here, meaning an empty payload; decodeJob rejects that case.
    return offset <= size ? static_cast<long>(offset) : -1;
}

bool trimRect(int width, int height, const codec::CropRect& m, Rect& kept) {
    if (m.left == 0 && m.top == 0 && m.right == 0 && m.bottom == 0)
        return false;
    if (m.left < 0 || m.top < 0 || m.right < 0 || m.bottom < 0)
        return false;
    // 64-bit arithmetic keeps large margins from wrapping. A width of 720 with margins 8 and 8
    // keeps 704.
    const long long w = static_cast<long long>(width) - m.left - m.right;
    const long long h = static_cast<long long>(height) - m.top - m.bottom;
    if (w < 2 || h < 2)
        return false;
    kept = Rect::sized(m.left, m.top, static_cast<int>(w), static_cast<int>(h));
    return true;
}

bool decodeGrowingOnce(codec::DrVideoDecoder& decoder, codec::DecodeRequest& request, PictureBytes& picture) {
    // The decoder writes the size it learned into the request, so the announced one is saved for
    // the second attempt.
    const std::uint16_t announcedWidth = request.width, announcedHeight = request.height;
    const std::size_t bytes = decodeBufferBytes(announcedWidth, announcedHeight);
    if (picture.size() < bytes)
        picture.resize(bytes);
    auto attempt = [&] {
        // The pointer is fetched on each attempt because resize may have moved the buffer.
        request.output = picture.data();
        request.outputCapacity = picture.size();
        return decoder.decode(request);
    };
    bool ok = attempt();
    const int learnedWidth = request.width, learnedHeight = request.height;
    if (!ok && learnedWidth != codec::DecodeRequest::kSizeNotGiven &&
        learnedHeight != codec::DecodeRequest::kSizeNotGiven && learnedWidth > 0 && learnedHeight > 0 &&
        learnedWidth <= maxPictureSide && learnedHeight <= maxPictureSide) {
        const std::size_t needed =
            std::max(decodeBufferBytes(learnedWidth, learnedHeight), yv12Size(learnedWidth, learnedHeight));
        // If the buffer was already large enough, the failure had another cause and a second
        // attempt is skipped.
        if (needed > picture.size()) {
            picture.resize(needed);
            request.width = announcedWidth;
            request.height = announcedHeight;
            ok = attempt();
        }
    }
    if (!ok)
        return false;
    const int w = request.width, h = request.height;
    // Even a reported success is accepted only if the whole YV12 picture lies within the buffer,
    // since trimming and masking later rely on that size.
    return w > 0 && h > 0 && w <= maxPictureSide && h <= maxPictureSide && yv12Size(w, h) <= picture.size();
}

void trimPicture(PictureBytes& picture, int width, int height, const codec::CropRect& margins,
                 std::vector<std::uint8_t>& work) {
    Rect kept;
    if (width <= 0 || height <= 0 || !trimRect(width, height, margins, kept))
        return;
    const std::size_t bytes = yv12Size(width, height);
    if (picture.size() < bytes)
        return;
    if (work.size() < bytes)
        work.resize(bytes);
    // Scaling goes through work because the source rectangle and the full-size destination would
    // overlap in one buffer.
    resizeYuv420Rect(picture.data(), width, height, width,
                     PrimRect{kept.left, kept.top, kept.width(), kept.height()}, work.data(), width, height,
                     0, 0, width, height, primInterNN);
    std::memcpy(picture.data(), work.data(), bytes);
}

// Height comes first, but the table lists width first: 480, 704 matches {704, 480} and returns 13.
// An unknown size of 0xFFFF on both sides returns 24.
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
