#pragma once
// The layout of a sample image, measured as an export measures its scope: a target writer without a
// group counts every record, growing the sections from the three fixed ones, and fills the clip
// information's camera mask and recorded seconds.

#include "storage/image/StorageLayout.h"

#include <cstdint>
#include <string>

namespace Vorel {
struct ReelcastClipInfo;
}

namespace Vorel::sample {

class SampleRecording;

// info is reset first. False with error set when a record could not be counted.
bool measureSampleLayout(SampleRecording& recording, uint32_t executableSize, StorageLayout& layout,
                         ReelcastClipInfo& info, std::string& error);

} // namespace Vorel::sample
