/*
 * Connects the tests with a Python script that supplies expected values, and converts binary text
 * to and from hex so it can pass through a command line and lines of output.
 */
#pragma once

// Runs tests/foundation/v5_oracle.py and returns its output lines.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace v5test {

// Blocks until the script ends, and throws if it cannot be started or fails. Arguments go to the
// shell unquoted, so binary data should pass through toHex() first.
inline std::vector<std::string> runOracle(const std::string& command,
                                          const std::vector<std::string>& args = {}) {
    // REEL_SOURCE_DIR has to be defined by the build as a string literal, since it is joined with
    // its neighbours at compile time.
    std::string cmd = "python3 '" REEL_SOURCE_DIR "/tests/foundation/v5_oracle.py' " + command;
    for (const auto& a : args)
        cmd += " " + a; // hex or plain words only, never shell text
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        throw std::runtime_error("cannot run " + cmd);
    std::vector<std::string> lines;
    std::string line;
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = std::fgetc(p)) != EOF) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    // A non-zero exit status discards the lines already read, so a test never compares against
    // partial output.
    if (::pclose(p) != 0)
        throw std::runtime_error("oracle failed: " + cmd);
    return lines;
}

inline std::string toHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, or bytes from 0x80 up would give a negative index.
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Writes each unit low byte first: U+20AC becomes "ac20".
inline std::string toHex(std::u16string_view units) {
    std::string bytes;
    for (char16_t u : units) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return toHex(bytes);
}

// Reads digits in pairs; a single one left at the end is ignored.
inline std::string fromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

} // namespace v5test
