/*
 * Runs a Python script from the source tree and hands its standard output back as lines; split and
 * fromHex then take apart the fields of a line.
 */
#include "support/PythonCases.h"

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace reeltest {

std::vector<std::string> runPython(const std::string& scriptAndArgs) {
    const std::string cmd = "python3 " + std::string(REEL_SOURCE_DIR) + "/tests/media/" + scriptAndArgs;
    // The deleter pclose also waits for the script to end, on every way out of the function.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe)
        throw std::runtime_error("cannot run " + cmd);
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
        out.append(buf.data(), n);
    return split(out, '\n');
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    // With <=, a trailing separator still yields its empty last field: "a,b," gives "a", "b" and
    // "".
    while (start <= s.size()) {
        const size_t end = s.find(sep, start);
        const size_t stop = end == std::string::npos ? s.size() : end;
        if (!(sep == '\n' && stop == start && end == std::string::npos))
            parts.push_back(s.substr(start, stop - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // Only blank lines at the end are dropped; inner ones stay, so "a\n\nb\n\n" gives "a", "" and
    // "b".
    if (sep == '\n') {
        while (!parts.empty() && parts.back().empty())
            parts.pop_back();
    }
    return parts;
}

std::vector<unsigned char> fromHex(const std::string& hex) {
    std::vector<unsigned char> out;
    // An odd last digit is ignored: "0aff1" gives 0x0a and 0xff.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace reeltest
