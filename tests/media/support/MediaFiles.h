// Files and commands for media tests: a scratch folder under the build tree, shell commands (ffmpeg,
// python3) and whole-file reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reeltest {

/// A fresh folder for one test, under the build tree.
std::string scratchDir(const std::string& name);
/// Runs a shell command; true when it exits with 0.
bool run(const std::string& command);
std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace reeltest
