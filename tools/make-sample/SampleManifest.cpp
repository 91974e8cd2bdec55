/*
 * Reduces a frame to plain printable values and writes such entries as a JSON array. Whole lists
 * and entry-by-entry listings go through the same stream class, so both come out in one format.
 * Its entry count decides the separators and the closing text, and finish() must follow the last
 * add() or the array stays open.
 */
#include "tools/make-sample/SampleManifest.h"

#include "foundation/Md5.h"
#include "storage/records/Frame.h"

#include <cstdio>

namespace Vorel::sample {

ManifestEntry manifestEntry(const Frame& f, const void* data, size_t size, int verdict) {
    ManifestEntry e;
    e.camera = f.channel;
    e.type = f.type == FrameType::KEY     ? "key"
             : f.type == FrameType::INTER ? "inter"
             : f.type == FrameType::AUDIO ? "audio"
                                          : "other";
    e.generation = f.time.generation;
    const PackedTime& t = f.time.time;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year(), t.month(), t.day(), t.hour(),
                  t.minute(), t.second());
    e.time = text;
    e.tick = f.time.tick;
    // The frame's own size, not the count of bytes hashed: the two differ when a caller passes no
    // data for a frame.
    e.size = f.size;
    static const char digits[] = "0123456789abcdef";
    // High half first, two digits a byte: 0xa7 gives "a7".
    for (uint8_t b : md5(data, size)) {
        e.md5 += digits[b >> 4];
        e.md5 += digits[b & 15];
    }
    e.verdict = verdict;
    return e;
}

void writeManifest(std::ostream& out, const std::vector<ManifestEntry>& entries) {
    ManifestStream stream(out);
    for (const ManifestEntry& e : entries)
        stream.add(e);
    stream.finish();
}

void ManifestStream::add(const ManifestEntry& e) {
    // Every text written here is fixed vocabulary, digits or hex: nothing needs escaping.
    out_ << (count_++ ? ",\n " : "[\n ") << "{\"camera\": " << e.camera << ", \"type\": \"" << e.type
         << "\", \"generation\": " << e.generation << ", \"time\": \"" << e.time << "\", \"tick\": " << e.tick
         << ", \"size\": " << e.size << ", \"md5\": \"" << e.md5 << "\", \"verdict\": " << e.verdict << "}";
}

void ManifestStream::finish() {
    out_ << (count_ ? "\n]\n" : "[\n]\n");
}

} // namespace Vorel::sample
