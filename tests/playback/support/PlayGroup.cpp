/*
 * Dumps the image's host bytes unchanged into the build folder, replacing an earlier file of that
 * name, so offsets stay the same.
 */
#include "support/PlayGroup.h"

#include <fstream>

namespace Vorel::playtest {

std::string PlayGroup::writeImageFile(const std::string& name) {
    const std::string path = std::string(REEL_BINARY_DIR) + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image_.host().bytes.data()),
              std::streamsize(image_.host().bytes.size()));
    return path;
}

} // namespace Vorel::playtest
