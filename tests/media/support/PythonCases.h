// Runs a python3 script under tests/media and returns its standard output split into lines.
#pragma once

#include <string>
#include <vector>

namespace reeltest {

std::vector<std::string> runPython(const std::string& scriptAndArgs);
std::vector<std::string> split(const std::string& s, char sep);
std::vector<unsigned char> fromHex(const std::string& hex);

} // namespace reeltest
