#pragma once
// Writes a sample image as an export writes a Reelcast: encodes every camera, measures the records for
// the layout and the clip information, makes and formats the file, writes the records with their clip
// records, then damages the copy where asked. The manifest lists what forward play should deliver.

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
    bool fail(std::string text);

    SampleOptions options_;
    std::vector<ManifestEntry> manifest_;
    std::string error_;
};

} // namespace Vorel::sample
