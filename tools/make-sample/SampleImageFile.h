#pragma once
// The host file of a sample image, made as an export makes a new Reelcast: the file is created at its
// full size with the player part (when given) at its start, the image is formatted behind it, and the
// recording is written into a fresh partition through a target writer. Every transfer goes through the
// storage's file handler.

#include <cstdint>
#include <string>
#include <vector>

namespace Vorel {
class StorageLayout;
struct ReelcastClipInfo;
} // namespace Vorel

namespace Vorel::sample {

class SampleRecording;
struct SampleOptions;

// executable: the player part, already padded to the layout's "executable" size (empty for a bare image).
// False with error set; the file may then be incomplete.
bool writeSampleImage(const SampleOptions& options, const std::vector<uint8_t>& executable,
                      const StorageLayout& layout, const ReelcastClipInfo& info, SampleRecording& recording,
                      std::string& error);

} // namespace Vorel::sample
