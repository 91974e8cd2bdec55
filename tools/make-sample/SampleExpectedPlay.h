#pragma once
// What forward play over all cameras delivers from a sample as written and damaged: the manifest.

#include "tools/make-sample/SampleManifest.h"

#include <vector>

namespace Vorel::sample {

struct SampleFrame;
struct SampleOptions;

// frames in forward merge order, holding the bytes as stored.
std::vector<ManifestEntry> expectedForwardPlay(const SampleOptions& options,
                                               const std::vector<SampleFrame>& frames);

} // namespace Vorel::sample
