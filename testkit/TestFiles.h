#pragma once
// Temporary folders and whole-file reads and writes for tests, and a python3 runner for oracle scripts.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace Vorel::testkit {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::filesystem::path& p);
// The bytes in lower-case hexadecimal, two digits each, as python's bytes.hex() and hexdigest() write them.
std::string hexText(std::span<const uint8_t> bytes);
// Bytes 0..n-1 with a pattern that differs at every offset modulo 251.
std::vector<uint8_t> patternBytes(size_t n, uint8_t seed = 0);
// Runs a python3 snippet (argv after the script are args); returns its stdout, fails the running test
// (GoogleTest) when python3 fails.
std::string runPython(const std::string& script, const std::vector<std::string>& args = {});

} // namespace Vorel::testkit
