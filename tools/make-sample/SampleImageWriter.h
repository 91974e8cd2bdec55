#pragma once
// Writes a sample image: encodes every camera, formats a Reelcast image in the output file through the
// Reelcast storage, fills it through the bank writers, then damages the copy where asked. The manifest
// lists what a reader should find.

#include "tools/make-sample/SampleManifest.h"
#include "tools/make-sample/SampleOptions.h"

#include <string>
#include <vector>

namespace Vorel::sample {

class SampleImageWriter {
public:
    explicit SampleImageWriter(const SampleOptions& options) : options_(options) {}

    // False with error() set when anything failed; the output may then be incomplete.
    bool write();
    const std::vector<ManifestEntry>& manifest() const { return manifest_; }
    const std::string& error() const { return error_; }

private:
    struct Pending;
    bool fail(std::string text);

    SampleOptions options_;
    std::vector<ManifestEntry> manifest_;
    std::string error_;
};

} // namespace Vorel::sample
