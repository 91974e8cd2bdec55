#include "tools/make-sample/SampleManifest.h"

namespace Vorel::sample {

void writeManifest(std::ostream& out, const std::vector<ManifestEntry>& entries) {
    // Every text written here is fixed vocabulary, digits or hex: nothing needs escaping.
    out << "[";
    for (size_t i = 0; i < entries.size(); ++i) {
        const ManifestEntry& e = entries[i];
        out << (i ? ",\n " : "\n ") << "{\"camera\": " << e.camera << ", \"type\": \"" << e.type
            << "\", \"generation\": " << e.generation << ", \"time\": \"" << e.time
            << "\", \"tick\": " << e.tick << ", \"size\": " << e.size << ", \"md5\": \"" << e.md5
            << "\", \"verdict\": " << e.verdict << "}";
    }
    out << "\n]\n";
}

} // namespace Vorel::sample
