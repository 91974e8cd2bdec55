/*
 * Gives tests a scratch folder, blocking shell commands and whole-file binary reads and writes.
 */
#include "support/MediaFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace reeltest {

std::string scratchDir(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(REEL_BINARY_DIR) / "test-scratch" / name;
    // Leftovers of an earlier run go first; a second call with the same name therefore empties the
    // folder the first call returned.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

std::vector<uint8_t> readFile(const std::string& path) {
    // A file that cannot be opened gives an empty vector, just as an empty file does.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace reeltest
