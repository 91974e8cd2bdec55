#pragma once
// Lists any image's frames as the Player delivers them: the image opened as the player opens a clip,
// then first frame and forward play with sound over all cameras, every audio frame included (audio mode
// 1). Each frame the Player shows (its targets) becomes one manifest entry, with the fingerprint verdict
// the Player reported.

#include "tools/make-sample/SampleManifest.h"

#include <string>
#include <vector>

namespace Vorel::sample {

class SampleLister {
public:
    // False with error() set (the player's message for an image that does not open).
    bool list(const std::string& path, std::vector<ManifestEntry>& out);
    const std::string& error() const { return error_; }

private:
    std::string error_;
};

} // namespace Vorel::sample
