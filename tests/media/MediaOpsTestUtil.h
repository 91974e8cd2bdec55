/*
 * Stateless inline helpers that let a test make a folder, write input into it, start an outside
 * tool through the shell and read back the result for comparison.
 */
#pragma once

// Small helpers for the picture and audio tests: a scratch folder, whole-file I/O, running the
// independent oracles (ffmpeg, python3) and a fixed pseudo-random source.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace mediaops {

inline std::filesystem::path scratchDir(const std::string& name) {
    std::string tmpl = (std::filesystem::temp_directory_path() / ("reel-" + name + "-XXXXXX")).string();
    // mkdtemp() overwrites the six X characters in place, so it needs a writable buffer. On
    // failure the result is an empty path.
    char* made = mkdtemp(tmpl.data());
    return made ? std::filesystem::path(made) : std::filesystem::path();
}

inline void writeFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& data) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline int run(const std::string& command) {
    // Gives the raw status of std::system(): 0 means success, but on Linux an exit code of 1
    // arrives as 256.
    return std::system((command + " >/dev/null 2>&1").c_str());
}

inline std::string quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

inline std::string pythonScript(const char* name) {
    return std::string("python3 '") + REEL_SOURCE_DIR + "/tests/media/" + name + "'";
}

inline std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed, int lo = 0, int hi = 255) {
    std::mt19937 rng(seed);
    // Both bounds are inclusive. The distribution uses int because the standard does not allow it
    // for 8-bit types.
    std::uniform_int_distribution<int> dist(lo, hi);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(dist(rng));
    return v;
}

inline std::vector<std::int16_t> toSamples(const std::vector<std::uint8_t>& bytes) {
    // Pairs are low byte first: 0x34, 0x12 become 0x1234. An odd last byte is dropped.
    std::vector<std::int16_t> s(bytes.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return s;
}

} // namespace mediaops
