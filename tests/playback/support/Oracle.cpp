/*
 * Runs the script through a shell pipe, reads its output to the end and only then takes the exit
 * status, so output printed before a nonzero exit is dropped.
 */
#include "support/Oracle.h"

#include <cstdio>

namespace Vorel::playtest {

std::string runOracle(const std::string& script, const std::vector<std::string>& args) {
    std::string cmd = "python3 '" + std::string(REEL_SOURCE_DIR) + "/tests/playback/" + script + "'";
    for (const std::string& a : args)
        cmd += " '" + a + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return "";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    return pclose(p) == 0 ? out : "";
}

} // namespace Vorel::playtest
