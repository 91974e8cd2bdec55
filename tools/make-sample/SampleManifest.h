#pragma once
// The manifest of an image: one entry per frame as forward play over all cameras delivers it.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace Vorel {
struct Frame;
}

namespace Vorel::sample {

struct ManifestEntry {
    int camera = 0;
    std::string type; // "key", "inter", "audio" or "other"
    uint32_t generation = 0;
    std::string time; // "YYYY-MM-DD hh:mm:ss" as stored
    uint32_t tick = 0;
    uint32_t size = 0;
    std::string md5; // of the stored data bytes, recorder header included, fingerprint excluded
    int verdict = 0; // 0 none, 1 good, 2 bad
};

// The entry of frame f whose stored data bytes (recorder header included) are data[0..size).
ManifestEntry manifestEntry(const Frame& f, const void* data, size_t size, int verdict);

void writeManifest(std::ostream& out, const std::vector<ManifestEntry>& entries);

} // namespace Vorel::sample
