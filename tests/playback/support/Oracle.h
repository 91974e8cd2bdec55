#pragma once
// The python3 oracles of tests/playback.
#include <string>
#include <vector>

namespace Vorel::playtest {

// Runs a python3 script from tests/playback with the arguments; its standard output, or "" on failure.
std::string runOracle(const std::string& script, const std::vector<std::string>& args);

} // namespace Vorel::playtest
