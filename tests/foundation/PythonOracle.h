#pragma once

// Runs a python3 script from tests/foundation/ and returns its standard output, so that tests can check
// our results against Python's own calendar and hash libraries.

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace oracle {

inline std::string runPython(const std::string& script, const std::string& args = "") {
    const std::string command =
        "python3 '" + std::string(REEL_SOURCE_DIR) + "/tests/foundation/" + script + "' " + args;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        throw std::runtime_error("cannot start " + command);
    std::string out;
    char chunk[65536];
    std::size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe.get())) > 0)
        out.append(chunk, n);
    if (pclose(pipe.release()) != 0)
        throw std::runtime_error(command + " failed");
    return out;
}

} // namespace oracle
