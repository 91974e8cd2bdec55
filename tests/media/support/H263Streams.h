// H.263 streams for the picture decoder's tests: made by ffmpeg's encoder, decoded by ffmpeg as the
// reference, split into pictures, compared by PSNR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace reeltest {

struct CodedPicture {
    const uint8_t* data;
    size_t size;
};

/// Pictures of a stream whose picture start codes are byte-aligned (as ffmpeg writes them).
std::vector<CodedPicture> splitPictures(const std::vector<uint8_t>& stream);

double psnr(const uint8_t* a, const uint8_t* b, size_t n);

/// Encodes `frames` pictures of testsrc2 at w x h with ffmpeg's H.263 encoder into dir/s.h263 and
/// decodes them with ffmpeg into dir/ref.yuv (yuv420p). True on success.
bool makeH263(const std::string& dir, int w, int h, int frames, const std::string& encoderArgs);

} // namespace reeltest
