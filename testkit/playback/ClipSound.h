#pragma once
// A clip's recorded sound as the tests' outside decoders take it.

#include <cstdint>
#include <string>
#include <vector>

namespace Vorel::testkit {

// The coded payloads of one camera's sound frames in recorded order, joined into one raw stream; ticks
// gets each frame's tick. Empty when the image does not open.
std::string cameraSound(const std::string& image, int camera, std::vector<std::uint32_t>* ticks = nullptr);

// A file of raw 16-bit little-endian samples (an outside decoder's output); empty when it does not read.
std::vector<std::int16_t> readS16(const std::string& path);

} // namespace Vorel::testkit
