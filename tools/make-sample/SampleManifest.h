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

// The manifest's JSON written entry by entry, so that a long listing is never held whole.
class ManifestStream {
public:
    explicit ManifestStream(std::ostream& out) : out_(out) {}
    void add(const ManifestEntry& e);
    // Closes the list (an empty one when nothing was added).
    void finish();
    size_t count() const { return count_; }

private:
    std::ostream& out_;
    size_t count_ = 0;
};

} // namespace Vorel::sample
